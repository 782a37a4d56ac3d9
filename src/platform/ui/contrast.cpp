#include "platform/ui/contrast.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>

#include "platform/ui/element.h"
#include "platform/ui/graphics.h"
#include "platform/ui/widgets.h"

namespace vireon {

namespace {

double Channel(float c) {
    double v = std::clamp(static_cast<double>(c), 0.0, 1.0);
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

double Luminance(Color c) {
    return 0.2126 * Channel(c.r) + 0.7152 * Channel(c.g) + 0.0722 * Channel(c.b);
}

// Something drawn that a later text or outline may lie on.
struct Layer {
    Rect rect;
    Color color;  // opacity in `alpha`
    float alpha = 1;
    bool picture = false;  // a picture or video frame: colours unknown
    const Element* owner = nullptr;
};

class Walker {
public:
    Walker(const Element& root, const ContrastRules& rules)
        : rules_(rules), screen_(root.WorldRect()) {}

    void Walk(const Element& e, float alpha, std::optional<Rect> clip, std::string path) {
        if (!e.activeSelf() || e.destroyed())
            return;
        if (auto* group = e.Get<CanvasGroup>(); group && group->enabled())
            alpha *= std::clamp(group->alpha, 0.f, 1.f);
        if (alpha <= 0.f)
            return;
        path += path.empty() ? e.name() : "/" + e.name();
        starts_.push_back(layers_.size());
        elements_.push_back(&e);
        for (const auto& component : e.components()) {
            if (!component->enabled())
                continue;
            if (auto* text = dynamic_cast<const Text*>(component.get())) {
                CheckText(e, *text, alpha, clip, path);
            } else if (auto* image = dynamic_cast<const Image*>(component.get())) {
                AddImage(e, *image, alpha, clip, path);
            } else if (auto* raw = dynamic_cast<const RawImage*>(component.get())) {
                if (raw->texture && raw->color.a * alpha > 0)
                    layers_.push_back({e.WorldRect(), raw->color, 1.f, true, &e});
            }
        }
        std::optional<Rect> childClip = clip;
        if (auto* mask = e.Get<Mask>(); mask && mask->enabled())
            childClip = clip ? clip->Intersect(e.WorldRect()) : e.WorldRect();
        for (const auto& child : e.children())
            Walk(*child, alpha, childClip, path);
        starts_.pop_back();
        elements_.pop_back();
    }

    std::vector<ContrastFinding> findings;

private:
    bool Shown(Vec2 point, const std::optional<Rect>& clip) const {
        return screen_.Contains(point) && (!clip || clip->Contains(point));
    }

    void AddImage(const Element& e, const Image& image, float alpha,
                  const std::optional<Rect>& clip, const std::string& path) {
        const float a = image.color.a * alpha;
        const Rect& r = e.WorldRect();
        if (a <= 0 || r.w <= 0 || r.h <= 0)
            return;
        if (image.borderWidth > 0) {
            CheckOutline(image, a, clip, path);
            return;  // an outline covers nothing inside it
        }
        if (image.sprite) {
            // Our own signs are tinted (they have a role); a picture is shown as it is.
            if (image.role == ColorRole::None)
                layers_.push_back({r, image.color, 1.f, true, &e});
            return;
        }
        layers_.push_back({r, image.color, a, false, &e});
    }

    // The colour behind `point` from the first `count` layers drawn; with a picture under the
    // nearest backing, over a black (`dark`) or white one. Nothing when a picture lies there
    // with no backing over it.
    std::optional<Color> Behind(Vec2 point, std::size_t count, bool dark, bool& onPicture) const {
        std::vector<const Layer*> stack;
        for (std::size_t i = count; i-- > 0;) {
            const Layer& l = layers_[i];
            if (!l.rect.Contains(point))
                continue;
            stack.push_back(&l);
            if (l.picture || l.alpha >= 0.999f)
                break;
        }
        Color c = Color::Rgb(0x000000);  // the window's own clear colour
        std::reverse(stack.begin(), stack.end());
        onPicture = false;
        for (const Layer* l : stack) {
            if (l->picture) {
                onPicture = true;
                c = dark ? Color::Rgb(0x000000) : Color::Rgb(0xffffff);
                continue;
            }
            c = Blend(l->color, l->alpha, c);
        }
        if (onPicture && stack.size() == 1)
            return std::nullopt;
        return c;
    }

    // The worse ratio of `color` (with its opacity) over what lies behind `point`.
    void Measure(Vec2 point, std::size_t count, Color color, float alpha, double needed,
                 const std::string& path, const std::string& what) {
        ContrastFinding worst;
        worst.ratio = 100;
        for (bool dark : {false, true}) {
            bool onPicture = false;
            std::optional<Color> behind = Behind(point, count, dark, onPicture);
            if (!behind) {
                findings.push_back({path, what, 0, needed, color, Color::Rgb(0x000000)});
                return;
            }
            Color shown = Blend(color, alpha, *behind);
            double ratio = ContrastRatio(shown, *behind);
            if (ratio < worst.ratio)
                worst = {path, what, ratio, needed, shown, *behind};
            if (!onPicture)
                break;
        }
        if (worst.ratio < needed - 1e-6)
            findings.push_back(worst);
    }

    void CheckText(const Element& e, const Text& text, float alpha, const std::optional<Rect>& clip,
                   const std::string& path) {
        const std::string& s = text.text;
        if (s.find_first_not_of(" \t\r\n") == std::string::npos || text.color.a * alpha <= 0)
            return;
        Vec2 centre = e.WorldRect().Center();
        if (!Shown(centre, clip) || e.WorldRect().w <= 0 || e.WorldRect().h <= 0)
            return;
        double needed =
            text.ResolvedFontSize() >= rules_.largeTextSize ? rules_.large : rules_.normal;
        std::string what = s.substr(0, 40);
        const float a = text.color.a * alpha;
        Measure(centre, layers_.size(), text.color, a, needed, path, what);
        if (!text.marks.empty()) {
            // Marked parts: the text on the mark's band.
            layers_.push_back({e.WorldRect(), text.markColor, text.markColor.a * alpha, false, &e});
            Measure(centre, layers_.size(), text.color, a, needed, path, what + " (marked)");
            layers_.pop_back();
        }
    }

    // A control's outline against what surrounds the control: what was drawn before it. The
    // outline is the control's own image or one of its children's, up to two levels down.
    void CheckOutline(const Image& image, float alpha, const std::optional<Rect>& clip,
                      const std::string& path) {
        for (std::size_t up = 0; up < 3 && up < elements_.size(); ++up) {
            const std::size_t i = elements_.size() - 1 - up;
            const Element& control = *elements_[i];
            auto* selectable = control.Get<Selectable>();
            if (!selectable || !selectable->enabled())
                continue;
            // A layer over the whole screen that takes the taps around a popup is no control.
            const Rect& r = control.WorldRect();
            if (r.w >= screen_.w && r.h >= screen_.h / 2)
                return;
            Vec2 centre = control.WorldRect().Center();
            if (!Shown(centre, clip) || FillStandsOut(control, centre, starts_[i]))
                return;
            Measure(centre, starts_[i], image.color, alpha, rules_.outline, path, "outline");
            return;
        }
    }

    // Whether the control's own fill already sets it off from what surrounds it, so that its
    // outline need not.
    bool FillStandsOut(const Element& control, Vec2 centre, std::size_t before) const {
        for (std::size_t i = before; i < layers_.size(); ++i) {
            const Layer& l = layers_[i];
            if (l.owner != &control || l.picture)
                continue;
            for (bool dark : {false, true}) {
                bool onPicture = false;
                std::optional<Color> around = Behind(centre, before, dark, onPicture);
                if (!around || ContrastRatio(Blend(l.color, l.alpha, *around), *around) <
                                   rules_.outline - 1e-6)
                    return false;
                if (!onPicture)
                    break;
            }
            return true;
        }
        return false;
    }

    const ContrastRules& rules_;
    Rect screen_;
    std::vector<Layer> layers_;
    // The elements on the way down to the one walked, and the layers drawn before each.
    std::vector<const Element*> elements_;
    std::vector<std::size_t> starts_;
};

std::string Hex(Color c) {
    char buf[8];
    auto v = [](float f) { return static_cast<int>(std::lround(std::clamp(f, 0.f, 1.f) * 255)); };
    std::snprintf(buf, sizeof buf, "#%02x%02x%02x", v(c.r), v(c.g), v(c.b));
    return buf;
}

}  // namespace

double ContrastRatio(Color a, Color b) {
    double la = Luminance(a), lb = Luminance(b);
    if (la < lb)
        std::swap(la, lb);
    return (la + 0.05) / (lb + 0.05);
}

Color Blend(Color top, float alpha, Color bottom) {
    alpha = std::clamp(alpha, 0.f, 1.f);
    auto mix = [alpha](float t, float b) { return t * alpha + b * (1 - alpha); };
    return {mix(top.r, bottom.r), mix(top.g, bottom.g), mix(top.b, bottom.b), 1};
}

std::vector<ContrastFinding> FindLowContrast(const Element& root, const ContrastRules& rules) {
    Walker walker(root, rules);
    walker.Walk(root, 1.f, std::nullopt, "");
    return std::move(walker.findings);
}

std::string DescribeFindings(const std::vector<ContrastFinding>& findings) {
    std::string out;
    for (const ContrastFinding& f : findings) {
        char ratio[32];
        std::snprintf(ratio, sizeof ratio, "%.2f:1 (needs %.1f:1)", f.ratio, f.needed);
        out += f.path + " \"" + f.what + "\": ";
        if (f.ratio == 0)
            out += "on a picture with no backing";
        else
            out += std::string(ratio) + ", " + Hex(f.foreground) + " on " + Hex(f.background);
        out += "\n";
    }
    return out;
}

}  // namespace vireon
