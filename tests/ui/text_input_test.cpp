#include <algorithm>

#include <gtest/gtest.h>

#include "platform/foundation/notifications.h"
#include "platform/ui/text_input.h"
#include "tests/ui/ui_test.h"

namespace platform::uitest {
namespace {

// Logs every delegate call and answers as told.
class FieldDelegate : public TextFieldDelegate {
  public:
    bool textFieldShouldBeginEditing(TextField& f) override {
        return note("shouldBegin", f), allowBegin;
    }
    void textFieldDidBeginEditing(TextField& f) override { note("didBegin", f); }
    bool textFieldShouldEndEditing(TextField& f) override { return note("shouldEnd", f), allowEnd; }
    void textFieldDidEndEditing(TextField& f) override { note("didEnd", f); }
    bool textFieldShouldChangeCharacters(TextField& f, TextRange r, const std::string& s) override {
        note("change(" + std::to_string(r.location) + "," + std::to_string(r.length) + ",'" + s +
                 "')",
             f);
        return !refuse || !refuse(f, r, s);
    }
    bool textFieldShouldReturn(TextField& f) override {
        return note("shouldReturn", f), allowReturn;
    }
    bool textFieldShouldClear(TextField& f) override { return note("shouldClear", f), true; }

    void note(const std::string& what, TextField& f) {
        log.push_back(f.placeholder() + "." + what);
    }
    std::vector<std::string> log;
    bool allowBegin = true, allowEnd = true, allowReturn = true;
    std::function<bool(TextField&, TextRange, const std::string&)> refuse;
};

class TextInputTest : public UiTest {
  protected:
    void SetUp() override {
        UiTest::SetUp();
        screen = std::make_shared<ViewController>();
        name = std::make_shared<TextField>(Rect(10, 100, 200, 30));
        name->setPlaceholder("name");
        password = std::make_shared<TextField>(Rect(10, 140, 200, 30));
        password->setPlaceholder("password");
        screen->view()->addSubview(name);
        screen->view()->addSubview(password);
        delegate = std::make_shared<FieldDelegate>();
        name->setDelegate(delegate);
        password->setDelegate(delegate);
        window = showWindow(screen);
        for (const char* n : {kKeyboardWillShowNotification, kKeyboardDidShowNotification,
                              kKeyboardWillHideNotification, kKeyboardDidHideNotification}) {
            tokens.push_back(NotificationCenter::shared().observe(n, [this](
                                                                         const Notification& note) {
                keyboardLog.push_back(note.name + " " +
                                      std::to_string(note.userInfo["frameEnd"]["y"].intValue()));
            }));
        }
    }
    std::shared_ptr<ViewController> screen;
    std::shared_ptr<TextField> name, password;
    std::shared_ptr<FieldDelegate> delegate;
    std::shared_ptr<Window> window;
    std::vector<ObserverToken> tokens;
    std::vector<std::string> keyboardLog;
};

TEST_F(TextInputTest, TypingAsksTheDelegateBeforeEachKeystroke) {
    std::vector<std::string> changes;
    name->addAction(ControlEventEditingChanged, [&] { changes.push_back(name->text()); });
    auto token = NotificationCenter::shared().observe(
        kTextFieldTextDidChangeNotification, name.get(),
        [&](const Notification&) { changes.push_back("note"); });
    // No more than three characters.
    delegate->refuse = [](TextField& f, TextRange r, const std::string& s) {
        return text::utf16Length(f.text()) - r.length + text::utf16Length(s) > 3;
    };
    EXPECT_TRUE(driver.type(name.get(), "abcd"));
    EXPECT_EQ(name->text(), "abc");
    EXPECT_EQ(changes, (std::vector<std::string>{"a", "note", "ab", "note", "abc", "note"}));
    EXPECT_EQ(delegate->log.back(), "name.change(3,0,'d')");
    // Backspace asks with an empty replacement over the last character.
    EXPECT_TRUE(driver.backspace(name.get()));
    EXPECT_EQ(name->text(), "ab");
    EXPECT_EQ(delegate->log.back(), "name.change(2,1,'')");
    // A pasted text comes as one change.
    delegate->refuse = nullptr;
    EXPECT_TRUE(driver.paste(name.get(), "\xF0\x9F\x98\x80z"));
    EXPECT_EQ(delegate->log.back(), "name.change(2,0,'\xF0\x9F\x98\x80z')");
    EXPECT_TRUE(driver.backspace(name.get(), 2));  // z, then the whole pair
    EXPECT_EQ(name->text(), "ab");
    EXPECT_EQ(delegate->log.back(), "name.change(2,2,'')");
    // Setting the text from code asks nobody.
    size_t calls = delegate->log.size();
    name->setText("xyz");
    EXPECT_EQ(delegate->log.size(), calls);
}

TEST_F(TextInputTest, FocusMovesInThePlatformsOrder) {
    EXPECT_TRUE(driver.tap(name.get()));
    EXPECT_TRUE(name->isFirstResponder());
    EXPECT_EQ(delegate->log, (std::vector<std::string>{"name.shouldBegin", "name.didBegin"}));
    EXPECT_EQ(keyboardLog, (std::vector<std::string>{"KeyboardWillShowNotification 451",
                                                     "KeyboardDidShowNotification 451"}));
    delegate->log.clear();
    EXPECT_TRUE(password->becomeFirstResponder());
    EXPECT_EQ(delegate->log, (std::vector<std::string>{"password.shouldBegin", "name.shouldEnd",
                                                       "name.didEnd", "password.didBegin"}));
    EXPECT_EQ(keyboardLog.size(), 2u);  // the keyboard stayed up
    // A field that refuses to end keeps the keyboard.
    delegate->allowEnd = false;
    EXPECT_FALSE(name->becomeFirstResponder());
    EXPECT_TRUE(password->isFirstResponder());
    EXPECT_FALSE(screen->view()->endEditing(false));
    EXPECT_TRUE(screen->view()->endEditing(true));  // forced
    EXPECT_FALSE(Keyboard::isShown());
    EXPECT_EQ(keyboardLog.back(), "KeyboardDidHideNotification 667");
    // One that refuses to begin never gets it.
    delegate->allowBegin = false;
    EXPECT_FALSE(driver.type(name.get(), "x"));
    EXPECT_EQ(name->text(), "");
}

TEST_F(TextInputTest, ReturnKeyAsksTheDelegateThenEndsOnExit) {
    std::vector<std::string> log;
    name->addAction(ControlEventEditingDidEndOnExit, [&] { log.push_back("endOnExit"); });
    name->addAction(ControlEventEditingDidEnd, [&] { log.push_back("didEnd"); });
    ASSERT_TRUE(driver.type(name.get(), "bob"));
    delegate->log.clear();

    // The delegate says no: nothing else happens.
    delegate->allowReturn = false;
    EXPECT_TRUE(driver.pressReturn(name.get()));
    EXPECT_TRUE(log.empty());
    EXPECT_TRUE(name->isFirstResponder());

    // Yes: the end-on-exit actions run and, since there are some, the keyboard goes.
    delegate->allowReturn = true;
    EXPECT_TRUE(driver.pressReturn(name.get()));
    EXPECT_EQ(log, (std::vector<std::string>{"endOnExit", "didEnd"}));
    EXPECT_EQ(delegate->log, (std::vector<std::string>{"name.shouldReturn", "name.shouldReturn",
                                                       "name.shouldEnd", "name.didEnd"}));
    EXPECT_FALSE(name->isFirstResponder());

    // Without end-on-exit actions the field keeps the keyboard; a delegate moving it to the
    // next field works as the login screen needs.
    struct Mover : FieldDelegate {
        bool textFieldShouldReturn(TextField& f) override {
            next->becomeFirstResponder();
            return true;
        }
        TextField* next = nullptr;
    };
    auto mover = std::make_shared<Mover>();
    mover->next = password.get();
    password->setDelegate(mover);
    name->setDelegate(mover);
    ASSERT_TRUE(driver.type(password.get(), "x\n"));
    EXPECT_TRUE(password->isFirstResponder());
    ASSERT_TRUE(driver.type(name.get(), "\n"));
    EXPECT_TRUE(password->isFirstResponder());  // moved there, and end-on-exit did not take it away
}

TEST_F(TextInputTest, MarkedTextIsComposedWithoutAskingAndCommittedAsOneChange) {
    ASSERT_TRUE(driver.type(name.get(), "a"));
    delegate->log.clear();
    int changed = 0;
    name->addAction(ControlEventEditingChanged, [&] { ++changed; });
    name->setMarkedText("zh");
    name->setMarkedText("zhong");
    EXPECT_EQ(name->text(), "azhong");
    EXPECT_EQ(name->markedTextRange(), (TextRange{1, 5}));
    EXPECT_TRUE(delegate->log.empty());
    EXPECT_EQ(changed, 2);
    EXPECT_TRUE(name->commitMarkedText("中"));
    EXPECT_EQ(name->text(), "a中");
    EXPECT_FALSE(name->hasMarkedText());
    EXPECT_EQ(delegate->log, (std::vector<std::string>{"name.change(1,5,'中')"}));
    // Refused at commit: the composition is dropped.
    delegate->refuse = [](TextField&, TextRange, const std::string&) { return true; };
    name->setMarkedText("wen");
    EXPECT_FALSE(name->commitMarkedText("文"));
    EXPECT_EQ(name->text(), "a中");
}

TEST_F(TextInputTest, SecureFieldStartsOverWhenItRegainsTheKeyboard) {
    password->setSecureTextEntry(true);
    ASSERT_TRUE(driver.type(password.get(), "secret"));
    EXPECT_EQ(password->displayText(), "\u2022\u2022\u2022\u2022\u2022\u2022");
    ASSERT_TRUE(driver.tap(name.get()));
    ASSERT_TRUE(driver.type(password.get(), "n"));
    EXPECT_EQ(password->text(), "n");
    EXPECT_EQ(delegate->log.back(), "password.change(0,6,'n')");
    ASSERT_TRUE(driver.type(password.get(), "ew"));
    EXPECT_EQ(password->text(), "new");
}

TEST_F(TextInputTest, ClearingAndDisabledFields) {
    ASSERT_TRUE(driver.type(name.get(), "abc"));
    // Clearing is what the keyboard offers: the caret to the end, then Backspace.
    name->setSelectedRange({1, 0});
    EXPECT_TRUE(driver.clearText(name.get()));
    EXPECT_EQ(name->text(), "");
    EXPECT_EQ(delegate->log.back(), "name.change(0,1,'')");
    EXPECT_EQ(std::count(delegate->log.begin(), delegate->log.end(), "name.shouldClear"), 0);
    EXPECT_FALSE(driver.clearText(name.get())) << "nothing left to clear";
    password->setEnabled(false);
    EXPECT_FALSE(driver.type(password.get(), "x"));
    EXPECT_FALSE(password->becomeFirstResponder());
    // A field outside any window cannot take the keyboard.
    auto loose = std::make_shared<TextField>();
    EXPECT_FALSE(loose->becomeFirstResponder());
    // Removing the editing field from the screen takes the keyboard away.
    ASSERT_TRUE(driver.tap(name.get()));
    name->removeFromSuperview();
    EXPECT_FALSE(Keyboard::isShown());
    EXPECT_EQ(Keyboard::current(), nullptr);
}

TEST_F(TextInputTest, AOneLineFieldTakesALineBreakAsASpace) {
    struct Case {
        const char* what;
        std::string given;
        std::string kept;
    };
    const Case cases[] = {
        {"CR LF", "ab\r\ncd", "ab cd"},
        {"a lone CR", "ab\rcd", "ab cd"},
        {"a lone LF", "ab\ncd", "ab cd"},
        {"LF CR is two breaks", "ab\n\rcd", "ab  cd"},
        {"the other breaks", "a\vb\fc\u0085d\u2028e\u2029f\r\n", "a b c d e f "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        driver.clearText(name.get());
        ASSERT_TRUE(driver.paste(name.get(), c.given));
        EXPECT_EQ(name->text(), c.kept);
        // The delegate is asked about what the field keeps.
        EXPECT_EQ(delegate->log.back(), "name.change(0,0,'" + c.kept + "')");
        // Typed one character at a time (a break other than LF is no return key) ...
        driver.clearText(name.get());
        driver.type(name.get(), c.given);
        EXPECT_EQ(name->text().find_first_of("\r\v\f"), std::string::npos);
        // ... or composed.
        driver.clearText(name.get());
        name->setMarkedText(c.given);
        EXPECT_EQ(name->text(), c.kept);
        name->commitMarkedText(c.given);
        EXPECT_EQ(name->text(), c.kept);
    }
    // A text view takes them as they come.
    auto tv = std::make_shared<TextView>(Rect(10, 200, 200, 100));
    screen->view()->addSubview(tv);
    ASSERT_TRUE(driver.paste(tv.get(), "ab\r\ncd"));
    EXPECT_EQ(tv->text(), "ab\r\ncd");
}

class ViewDelegate : public TextViewDelegate {
  public:
    bool textViewShouldChangeText(TextView& v, TextRange r, const std::string& s) override {
        log.push_back("change '" + s + "'");
        return s != "\n" || allowNewline;
    }
    void textViewDidChange(TextView& v) override { log.push_back("didChange " + v.text()); }
    std::vector<std::string> log;
    bool allowNewline = false;
};

TEST_F(TextInputTest, TextViewReturnTypesALineBreakThroughTheDelegate) {
    auto tv = std::make_shared<TextView>(Rect(10, 200, 200, 100));
    auto d = std::make_shared<ViewDelegate>();
    tv->setDelegate(d);
    screen->view()->addSubview(tv);
    ASSERT_TRUE(driver.tap(tv.get()));
    ASSERT_TRUE(driver.type(tv.get(), "a\nb"));
    EXPECT_EQ(tv->text(), "ab");
    EXPECT_EQ(d->log, (std::vector<std::string>{"change 'a'", "didChange a", "change '\n'",
                                                "change 'b'", "didChange ab"}));
    d->allowNewline = true;
    ASSERT_TRUE(driver.pressReturn(tv.get()));
    EXPECT_EQ(tv->text(), "ab\n");
    // The caret sits on the second line now.
    Rect caret = tv->caretRectForPosition(3);
    EXPECT_GT(caret.y(), tv->caretRectForPosition(0).y());
    tv->setEditable(false);
    tv->resignFirstResponder();
    EXPECT_FALSE(driver.type(tv.get(), "x"));
}

}  // namespace
}  // namespace platform::uitest
