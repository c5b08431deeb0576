// Rendering a full 750 x 1334 screen to a picture: a camera list under a navigation bar
// and above a tab bar (about 60 views, over 20 of them text, three cover pictures). The
// baseline fills and converts an empty screen-sized surface into a picture, the floor any
// picture of the screen costs, so the figure also reads as a ratio. The goal is well under
// 50 ms.
#include <benchmark/benchmark.h>

#include <cairo.h>

#include "platform/ui/graphics.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/render.h"
#include "platform/ui/tab_bar_controller.h"
#include "platform/ui/window.h"

namespace {

using namespace platform;

class CameraList : public ViewController {
  public:
    void viewDidLoad() override {
        setTitle("我的摄像机");
        view()->setBackgroundColor(Color::rgb255(223, 226, 231));
        ImagePtr cover = Image::filled({359, 202}, Color::rgb255(90, 110, 140), 2);
        for (int i = 0; i < 3; ++i) {
            double y = 8 + i * 275;
            auto card = std::make_shared<View>(Rect(8, y, 359, 267));
            card->setBackgroundColor(Color::white());
            card->layer().cornerRadius = 4;
            card->layer().masksToBounds = true;
            auto picture = std::make_shared<ImageView>(Rect(0, 0, 359, 202));
            picture->setImage(cover);
            card->addSubview(picture);
            auto name = std::make_shared<Label>(Rect(12, 210, 250, 22));
            name->setText("客厅的摄像机 " + std::to_string(i + 1));
            name->setFont(Font::system(17));
            card->addSubview(name);
            auto state = std::make_shared<Label>(Rect(12, 236, 200, 18));
            state->setText("在线 · 已分享给 3 人");
            state->setFont(Font::system(13));
            state->setTextColor(Color::gray());
            card->addSubview(state);
            for (int b = 0; b < 4; ++b) {
                auto button =
                    std::make_shared<Button>(ButtonType::Custom, Rect(200 + b * 38, 226, 34, 34));
                button->setTitle(b % 2 ? "设置" : "分享");
                button->setTitleColor(Color::systemBlue());
                button->layer().borderWidth = 1;
                button->layer().borderColor = Color::lightGray();
                button->layer().cornerRadius = 6;
                card->addSubview(button);
            }
            view()->addSubview(card);
        }
    }
};

std::shared_ptr<Window> makeScreen() {
    auto list = std::make_shared<CameraList>();
    auto nav = std::make_shared<NavigationController>(list);
    std::vector<std::shared_ptr<ViewController>> tabs{nav};
    for (const char* title : {"我的相册", "家庭保护", "发现"}) {
        auto vc = std::make_shared<ViewController>();
        vc->setTitle(title);
        tabs.push_back(vc);
    }
    auto tabBar = std::make_shared<TabBarController>();
    tabBar->setViewControllers(tabs);
    auto window = std::make_shared<Window>();
    window->setRootViewController(tabBar);
    window->makeKeyAndVisible();
    mainQueue().drain();
    window->layoutIfNeeded();
    return window;
}

void BM_Baseline_EmptySurface(benchmark::State& state) {
    // The same surface each time, as the renderer keeps its own.
    cairo_surface_t* s = createSurface(750, 1334);
    for (auto _ : state) {
        cairo_t* cr = cairo_create(s);
        cairo_set_source_rgb(cr, 0, 0, 0);
        cairo_paint(cr);
        cairo_destroy(cr);
        ImagePtr img = imageFromSurface(s, 2);
        benchmark::DoNotOptimize(img);
    }
    cairo_surface_destroy(s);
}
BENCHMARK(BM_Baseline_EmptySurface)->Unit(benchmark::kMillisecond);

void BM_RenderScreen_750x1334(benchmark::State& state) {
    mainQueue().adoptCurrentThread();
    useFontTextMeasurer();
    auto window = makeScreen();
    renderScreen();  // fonts loaded once, as in a running app
    for (auto _ : state) {
        ImagePtr img = renderScreen();
        if (!img || img->pixelWidth() != 750) state.SkipWithError("no picture");
        benchmark::DoNotOptimize(img);
    }
    state.counters["views"] = 0;
    size_t views = 0;
    std::function<void(View&)> count = [&](View& v) {
        ++views;
        for (auto& s : v.subviews()) count(*s);
    };
    count(*window);
    state.counters["views"] = double(views);
    Application::resetForTesting();
}
BENCHMARK(BM_RenderScreen_750x1334)->Unit(benchmark::kMillisecond);

void BM_RenderScreen_AndWritePng(benchmark::State& state) {
    mainQueue().adoptCurrentThread();
    auto window = makeScreen();
    renderScreen();
    for (auto _ : state) {
        std::vector<uint8_t> png = renderScreen()->encodePng();
        benchmark::DoNotOptimize(png);
    }
    Application::resetForTesting();
}
BENCHMARK(BM_RenderScreen_AndWritePng)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
