// A headless screen to draw small trees on and read the pixels back.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>

#include "platform/backends/headless/headless_backend.h"
#include "platform/ui/element.h"
#include "platform/ui/frame_loop.h"

namespace vireon::testing {

struct Rgba {
    int r = 0, g = 0, b = 0, a = 0;
};

inline Rgba PixelAt(const Picture& p, float x, float y) {
    int ix = static_cast<int>(x), iy = static_cast<int>(y);
    if (ix < 0 || iy < 0 || ix >= p.width || iy >= p.height)
        return {-1, -1, -1, -1};
    const std::uint8_t* px = &p.rgba[(static_cast<std::size_t>(iy) * p.width + ix) * 4];
    return {px[0], px[1], px[2], px[3]};
}

inline ::testing::AssertionResult Near(Rgba got, Rgba want, int tolerance = 3) {
    if (std::abs(got.r - want.r) <= tolerance && std::abs(got.g - want.g) <= tolerance &&
        std::abs(got.b - want.b) <= tolerance) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure()
           << "pixel (" << got.r << "," << got.g << "," << got.b << ") is not near (" << want.r
           << "," << want.g << "," << want.b << ")";
}

// Places an element at a fixed rectangle of the 1080-unit-wide canvas (top-left anchored).
inline Element& Box(Element& parent, const std::string& name, float x, float y, float w, float h) {
    Element& e = parent.AddChild(name);
    e.rect().anchorMin = e.rect().anchorMax = {0, 0};
    e.rect().pivot = {0, 0};
    e.rect().position = {x, y};
    e.rect().sizeDelta = {w, h};
    return e;
}

class RenderFixture : public ::testing::Test {
protected:
    // Half the reference width, so that every layout-unit size is really scaled on its way to
    // pixels.
    static constexpr int kWidth = 540;
    static constexpr int kHeight = 960;

    void SetUp() override {
        auto made = HeadlessBackend::Create({kWidth, kHeight});
        ASSERT_TRUE(made.ok()) << made.error();
        backend = std::move(*made);
        loop = std::make_unique<FrameLoop>(*backend);
    }
    void TearDown() override {
        loop.reset();
        backend.reset();
    }

    // Builds a screen whose root is black, lets it load and draws one frame.
    Element& Show(const std::function<void(Element& root)>& build) {
        loop->RegisterScreen("Test", [build] {
            auto root = std::make_unique<Element>("Canvas");
            build(*root);
            return root;
        });
        loop->LoadScreen("Test");
        loop->RunFrame();
        loop->RunFrame();
        return *loop->root();
    }

    Picture Shot() {
        auto pixels = backend->Capture();
        EXPECT_TRUE(pixels.ok()) << pixels.error();
        return pixels.ok() ? std::move(*pixels) : Picture{};
    }

    std::unique_ptr<HeadlessBackend> backend;
    std::unique_ptr<FrameLoop> loop;
};

}  // namespace vireon::testing
