#pragma once

#include "app/screen.h"

// The sign-in screen: the entry point whenever nobody is signed in.
class LoginScreen : public Screen
{
    Q_OBJECT
public:
    explicit LoginScreen(QWidget *parent = nullptr);
};
