#include "page_under_test.h"

#include "platform/media/picture_loader.h"
#include "platform/runtime/log.h"
#include "platform/ui/graphics.h"
#include "platform/ui/layout.h"
#include "platform/ui/scroll_view.h"
#include "screens/ui_kit.h"

namespace vireon {

namespace {

// Loads one row's picture at the width the layout gives it: the loads of all rows start at
// the end of the frame that built them, after its layout.
class RowPicture : public Component {
public:
    Image* image = nullptr;
    std::string file;
    void Start() override { StartTask(Load()); }

private:
    Task Load() {
        co_await EndOfFrame();
        int width = static_cast<int>(image->element().WorldRect().w);
        Pending<Result<PicturePtr>> load = PictureLoader::Load(file, {width, 0});
        Result<PicturePtr> picture = co_await load;
        if (picture.ok())
            image->sprite = *picture;
        else
            Log::Error(picture.error());
    }
};

}  // namespace

PageUnderTest::PageUnderTest(FrameLoop& loop, std::vector<std::string> files)
    : loop_(loop), files_(std::move(files)) {
    loop_.RegisterScreen("Before", [] { return ui::ScreenRoot(); });
    loop_.RegisterScreen("Page", [this] {
        auto root = ui::ScreenRoot();
        ui::Header(*root, "headerTitle").title.text = "HUOLTO";
        Element& column = ui::ScrollColumn(*root, "ScrollView", 200);
        scroll_ = column.parent()->Get<ScrollView>();
        images_.clear();
        for (std::size_t i = 0; i < files_.size(); ++i) {
            Element& row = ui::Panel(column, "Row#" + std::to_string(i), palette::kSurface, 20);
            auto& group = row.Add<VerticalLayoutGroup>();
            group.padding = {24, 24, 24, 24};
            group.spacing = 16;
            group.fitContent = true;
            Element& picture = row.AddChild("image");
            picture.Add<LayoutElement>(-1, 684);
            auto& image = picture.Add<Image>();
            image.preserveAspect = true;
            ui::Label(row, "_text", "Kuva " + std::to_string(i + 1) + ": huoltokohde", 40)
                .element()
                .Add<LayoutElement>(-1, 60);
            auto& loader = row.Add<RowPicture>();
            loader.image = &image;
            loader.file = files_[i];
            images_.push_back(&image);
        }
        return root;
    });
    loop_.LoadScreen("Before");
}

void PageUnderTest::Open() {
    loop_.LoadScreen("Page");
}

bool PageUnderTest::Showing() const {
    return loop_.CurrentScreenName() == "Page";
}

int PageUnderTest::PicturesShown() const {
    int shown = 0;
    for (Image* image : images_)
        shown += image->sprite ? 1 : 0;
    return shown;
}

int PageUnderTest::ShownWidth() const {
    for (Image* image : images_) {
        if (image->sprite)
            return image->sprite->width;
    }
    return 0;
}

void PageUnderTest::ScrollBy(float fraction) {
    if (!scroll_)
        return;
    float max = scroll_->MaxOffset();
    float offset = std::clamp(scroll_->offset() + fraction * max, 0.f, max);
    if (offset >= scroll_->MaxOffset() && scroll_->MaxOffset() > 0)
        reachedBottom_ = true;
    scroll_->SetOffset(offset);
}

}  // namespace vireon
