// Entry point of the splash program: the waiting window shown while the
// desktop application starts. It runs until it is ended from outside.
#include "ui/Application.h"

int main(int argc, char* argv[]) { return Splash::applicationMain(argc, argv); }
