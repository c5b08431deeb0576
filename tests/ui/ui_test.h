#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/test_driver.h"
#include "platform/ui/view_controller.h"
#include "platform/ui/window.h"
#include "tests/support/app_test.h"
#include "tests/ui/screen_pictures.h"

namespace platform::uitest {

// Every screen test leaves a picture of the screen behind when it fails.
inline const bool screenPicturesInstalled = installScreenPicturesOnFailure();

// A fresh application per case, a driver, and a main window on demand.
class UiTest : public testsupport::AppTest {
  protected:
    // A visible key window with `root` as its root screen.
    std::shared_ptr<Window> showWindow(std::shared_ptr<ViewController> root) {
        auto w = std::make_shared<Window>();
        w->setRootViewController(std::move(root));
        w->makeKeyAndVisible();
        driver.settle();
        return w;
    }

    TestDriver driver;
};

// A screen that writes its life-cycle calls to a shared log ("A.load", "A.willAppear"...).
class LoggingController : public ViewController {
  public:
    LoggingController(std::string name, std::shared_ptr<std::vector<std::string>> log)
        : name_(std::move(name)), log_(std::move(log)) {}

    void viewDidLoad() override { add("load"); }
    void viewWillAppear(bool animated) override { add("willAppear"); }
    void viewDidAppear(bool animated) override { add("didAppear"); }
    void viewWillDisappear(bool animated) override { add("willDisappear"); }
    void viewDidDisappear(bool animated) override { add("didDisappear"); }
    const std::string& name() const { return name_; }

  private:
    void add(const char* what) { log_->push_back(name_ + "." + what); }
    std::string name_;
    std::shared_ptr<std::vector<std::string>> log_;
};

}  // namespace platform::uitest
