#include "app/core/AppMain.h"

int main(int argc, char *argv[])
{
    return zkMain(argc, argv);
}
