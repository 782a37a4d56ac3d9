// The installation as a process of its own, for the tests that kill it part-way:
//   install_child AREA ARCHIVE SERIAL                       a package
//   install_child --objects ROOT MODE SERIAL MANIFEST_FILE  an update from the objects fetched
//                                                           into ROOT/MODE/.staging/.objects/
//   install_child --remove AREA NAME                        a delete of a stored guide
// writes one byte to its standard output when the work starts, so the killer knows the process
// is past its own start-up, another when it is done, and exits 0. It does not sync the file
// system: a killed process loses nothing the system already holds, and on a shared machine the
// sync would time other processes' write-back instead of the installation.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "acquisition/guide_installer.h"
#include "acquisition/update_plan.h"
#include "core/model/guide_manifest.h"
#include "core/zipit.h"

namespace {

vireon::Status UpdateFromObjects(const std::string& root, const std::string& mode,
                                 const std::string& serial, const char* manifestFile) {
    std::ifstream in(manifestFile, std::ios::binary);
    std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    auto manifest = vireon::GuideManifest::FromJson(text);
    if (!manifest)
        return manifest.status();
    vireon::ManifestOffer offer;
    offer.manifest = *manifest;
    offer.digest = manifest->Digest();
    vireon::UpdatePlan plan =
        vireon::PlanUpdate(offer, serial, mode, vireon::FindUpdateSources(root, mode, serial));
    return vireon::GuideInstaller::InstallFromObjects(plan, root + mode + "/",
                                                      /*syncToStorage=*/false);
}

}  // namespace

int main(int argc, char** argv) {
    bool objects = argc == 6 && std::strcmp(argv[1], "--objects") == 0;
    bool remove = argc == 4 && std::strcmp(argv[1], "--remove") == 0;
    if (!objects && !remove && argc != 4) {
        std::fprintf(stderr,
                     "usage: install_child AREA ARCHIVE SERIAL | --objects ROOT MODE SERIAL "
                     "MANIFEST | --remove AREA NAME\n");
        return 2;
    }
    vireon::zipit zipper;
    if (write(STDOUT_FILENO, "g", 1) != 1)
        return 3;
    vireon::Status done = objects ? UpdateFromObjects(argv[2], argv[3], argv[4], argv[5])
                          : remove
                              ? vireon::GuideInstaller::RemoveGuide(argv[2], argv[3])
                              : vireon::GuideInstaller::Install(zipper, argv[2], argv[1], argv[3],
                                                                /*syncToStorage=*/false)
                                    .status;
    if (!done) {
        std::fprintf(stderr, "%s\n", done.error().c_str());
        return 1;
    }
    // And one when it is done, before the process's own ending.
    return write(STDOUT_FILENO, "d", 1) == 1 ? 0 : 3;
}
