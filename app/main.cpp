#include "app/PelmarInstallerMain.h"

int main(int argc, char **argv)
{
    return PelmarInstallerMain::main(argc, argv);
}
