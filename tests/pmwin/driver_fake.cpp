// The dialog suite's driver (dialog_driver.h) for the test module (fake_module.cpp), a back end
// without a screen: keys, clicks and the close button go into it through its exports, and it
// tells the focus, the ticks and scroll positions it keeps.
#include "dialog_driver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <dlfcn.h>
#include <sstream>

namespace {

template <class Function> Function exported(void *module, const char *name) {
    return reinterpret_cast<Function>(dlsym(module, name));
}

class FakeDriver : public DialogDriver {
  public:
    Abilities abilities() const override {
        return {.releases = true,
                .typing = false,
                .paste = false,
                .mouse = true,
                .boxOwner = false,
                .shownTexts = false,
                .accessible = false,
                .pixels = false,
                .radioGroups = false,
                .progress = false,
                .terminal = false};
    }

    HAB start() override {
        void *module = dlopen(FAKE_MODULE, RTLD_NOW | RTLD_LOCAL);
        if (!module) return NULLHANDLE;
        const auto entry = exported<PmBackendEntry>(module, PM_BACKEND_ENTRY);
        drawn_ = exported<BOOL (*)(HWND)>(module, "fakeDrawn");
        modal_ = exported<BOOL (*)(HWND)>(module, "fakeModal");
        focus_ = exported<HWND (*)()>(module, "fakeFocus");
        key_ = exported<void (*)(int, unsigned, BOOL, BOOL, BOOL)>(module, "fakeKey");
        click_ = exported<void (*)(HWND)>(module, "fakeClick");
        close_ = exported<void (*)(HWND)>(module, "fakeCloseButton");
        topLine_ = exported<long (*)(HWND)>(module, "fakeTopLine");
        pointer_ = exported<LONG (*)()>(module, "fakePointer");
        boxes_ = exported<int (*)(const char **, const char **, ULONG *)>(module, "fakeBoxes");
        boxKey_ = exported<void (*)(int)>(module, "fakeBoxKey");
        boxLabels_ = exported<const char *(*)()>(module, "fakeBoxLabels");
        char why[128] = "";
        if (!entry || !drawn_ || !modal_ || !focus_ || !key_ || !click_ || !close_ || !topLine_ ||
            !pointer_ || !boxes_ || !boxKey_ || !boxLabels_)
            return NULLHANDLE;
        pmwinUse(entry(PM_BACKEND_VERSION, why, sizeof why));
        const HAB hab = WinInitialize(0);
        if (hab) WinCreateMsgQueue(hab, 0);
        return hab;
    }

    void settle() override {
        QMSG qmsg;
        while (WinPeekMsg(0, &qmsg, NULLHANDLE, 0, 0, PM_REMOVE))
            WinDispatchMsg(0, &qmsg);
    }

    void keyDown(const KeyPress &k, bool repeat) override {
        key_(int(k.key), unsigned(k.character), k.alt, TRUE, repeat);
    }
    void keyUp(const KeyPress &k) override {
        key_(int(k.key), unsigned(k.character), k.alt, FALSE, FALSE);
    }

    HWND focus() override { return focus_(); }
    bool drawn(HWND dialog) override { return drawn_(dialog); }
    bool modal(HWND dialog) override { return modal_(dialog); }
    void click(HWND control) override { click_(control); }
    void closeButton(HWND dialog) override { close_(dialog); }
    long topLine(HWND control) override { return topLine_(control); }
    LONG pointer(HWND) override { return pointer_(); }

    // The module answers every box itself, as the key would.
    void answerNextBox(const KeyPress &k) override {
        const char *text, *caption;
        ULONG style;
        boxesBefore_ = boxes_(&text, &caption, &style);
        boxKey_(int(k.key));
    }
    // The first box since answerNextBox.
    ShownBox lastBox() override {
        const char *text, *caption;
        ULONG style;
        ShownBox box;
        box.seen = boxes_(&text, &caption, &style) > boxesBefore_;
        if (box.seen) {
            box.text = text;
            box.caption = caption;
            box.buttons = style == MB_YESNO ? 2 : 1;
            std::istringstream labels(boxLabels_());
            for (std::string label; std::getline(labels, label);)
                box.labels.push_back(label);
            std::sort(box.labels.begin(), box.labels.end());
        }
        return box;
    }

  private:
    BOOL (*drawn_)(HWND) = nullptr;
    BOOL (*modal_)(HWND) = nullptr;
    HWND (*focus_)() = nullptr;
    void (*key_)(int, unsigned, BOOL, BOOL, BOOL) = nullptr;
    void (*click_)(HWND) = nullptr;
    void (*close_)(HWND) = nullptr;
    long (*topLine_)(HWND) = nullptr;
    LONG (*pointer_)() = nullptr;
    int (*boxes_)(const char **, const char **, ULONG *) = nullptr;
    void (*boxKey_)(int) = nullptr;
    const char *(*boxLabels_)() = nullptr;
    int boxesBefore_ = 0;
};

} // namespace

DialogDriver &dialogDriver() {
    static FakeDriver driver;
    return driver;
}
