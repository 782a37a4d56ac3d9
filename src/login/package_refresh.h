// The login page's two refreshes from the guide server: the static-language package (unpacked
// into "Statics") and the About package (unpacked into "About/"). Each asks for what changed
// since its last date and stores the new date afterwards, unpacked or not; a network error is
// only logged. No control starts them; they are ready for a deployment that wants them.
//
// Part of LoginPageManager, which owns it and runs its tasks: they write under the page's
// storage root with its zip reader. UI thread only; the unpacking runs on the background worker.
#pragma once

#include "platform/runtime/task.h"

namespace vireon {

class LoginPageManager;

class PackageRefresh {
public:
    explicit PackageRefresh(LoginPageManager& page);

    Task<> GetStaticLanguages();
    Task<> GetAboutPage();

private:
    LoginPageManager& page_;
};

}  // namespace vireon
