/*
 * Hands the command line to launcherMain, whose result becomes the exit code.
 */
#include "tests/launcher/SimLauncher.h"

int main(int argc, char *argv[])
{
    return launcherMain(argc, argv);
}
