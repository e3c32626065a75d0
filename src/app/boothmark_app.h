#pragma once

class BoothmarkApp
{
public:
    static int main(int argc, char *argv[]);
};
