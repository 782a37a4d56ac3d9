// A guide package made for one test, opened as the login page would open it: pages, visual-
// navigation pages, pictures and subtitles written under offline/T1/ of a fresh data
// directory, the app state pointing at it, and the diagnostic log in that directory so tests
// can read the lines the screens write.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "core/static_variables.h"
#include "platform/media/picture_loader.h"
#include "platform/runtime/log.h"
#include "platform/ui/graphics.h"
#include "support/app_harness.h"

namespace vireon::testing {

class ViewerFixture : public ::testing::Test {
protected:
    explicit ViewerFixture(double fixedStep = 1.0 / 60.0) : app(true, {1080, 1920}, fixedStep) {
        root_ = app.dataDir() / "offline" / "T1";
        std::filesystem::create_directories(root_);
        if (auto status = Log::Init(app.dataDir(), LogLevel::Off); !status)
            ADD_FAILURE() << status.error();
        StaticVariables::currentPath = root_.string() + "/";
        StaticVariables::currentLanguage = "en";
        StaticVariables::currentMode = "offline";
        StaticVariables::currentMachineName = "Tervak H8";
    }
    ~ViewerFixture() override { Log::Shutdown(); }

    void Write(const std::string& relative, const std::string& text) {
        std::filesystem::path file = root_ / relative;
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << text;
    }
    void Page(const std::string& name, const std::string& json) {
        Write("pages/en/" + name + ".text", json);
    }
    // A solid picture of the given size under images/.
    void PictureFile(const std::string& name, int width, int height) {
        Picture p;
        p.width = width;
        p.height = height;
        p.rgba.assign(static_cast<std::size_t>(width) * height * 4, 200);
        std::filesystem::create_directories(root_ / "images");
        ASSERT_TRUE(PictureLoader::WritePng(p, (root_ / "images" / name).string()));
    }
    std::string LogText() {
        Log::Flush();
        std::ifstream in(app.dataDir() / Log::kDiagnosticFileName);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    bool Logged(const std::string& line) { return LogText().find(line) != std::string::npos; }
    std::string TextOf(Element& e, const std::string& name) {
        Element* found = e.Find(name);
        Text* t = found ? found->Get<Text>() : nullptr;
        return t ? t->text : "<no text " + name + ">";
    }
    std::string Root() const { return root_.string() + "/"; }

    AppHarness app;
    std::filesystem::path root_;
};

}  // namespace vireon::testing
