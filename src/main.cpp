/*
 * Hands the arguments to BoothmarkApp::main and returns its exit code.
 */
#include "app/boothmark_app.h"

int main(int argc, char *argv[])
{
    return BoothmarkApp::main(argc, argv);
}
