/*
 * Starts the program through zkMain, passing a callback that installs the device plug-in.
 */
#include "app/core/AppMain.h"
#include "app/core/Composition.h"

int main(int argc, char *argv[])
{
    return zkMain(argc, argv, {}, [](ZKTW::ZKApplication *app) { Composition::installDevicePlugin(app); });
}
