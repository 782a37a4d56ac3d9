// The installation as a process of its own, for the tests that kill it part-way:
//   install_child AREA ARCHIVE SERIAL
// writes one byte to its standard output when the installation starts, so the killer knows
// the process is past its own start-up, another when the guide is installed, and exits 0. It does
// not sync the file system: a killed process loses nothing the system already holds, and on a
// shared machine the sync would time other processes' write-back instead of the installation.
#include <unistd.h>

#include <cstdio>

#include "acquisition/guide_installer.h"
#include "core/zipit.h"

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: install_child AREA ARCHIVE SERIAL\n");
        return 2;
    }
    vireon::zipit zipper;
    if (write(STDOUT_FILENO, "g", 1) != 1)
        return 3;
    vireon::Status installed = vireon::GuideInstaller::Install(zipper, argv[2], argv[1], argv[3],
                                                               /*syncToStorage=*/false);
    if (!installed) {
        std::fprintf(stderr, "%s\n", installed.error().c_str());
        return 1;
    }
    // And one when it is done, before the process's own ending.
    return write(STDOUT_FILENO, "d", 1) == 1 ? 0 : 3;
}
