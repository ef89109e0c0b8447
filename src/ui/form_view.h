// A view whose contents are a form built from a dialog template, and that
// is a window the worker thread and the log file can send messages to.
#pragma once

#include <QWidget>

#include <memory>

#include "platform/window.h"
#include "ui/dialog_template.h"
#include "ui/window_handle.h"

class CVmFormView : public QWidget, public VmWindow {
public:
    explicit CVmFormView(const DialogTemplate& tmpl);
    ~CVmFormView() override;

    // Builds the form from its template as a child of `parent` with the
    // control id `id`, at the template's size. False on failure.
    virtual bool Create(QWidget* parent, int id);
    // After creation, inside its frame: binds the controls.
    virtual void OnInitialUpdate();

    // The handle other threads send to; valid as long as anyone holds it.
    HWND GetSafeHwnd() const { return handle_.get(); }
    std::shared_ptr<CVmWindowHandle> handle() const { return handle_; }

    // VmWindow: messages to this view, from any thread.
    LRESULT SendMessage(unsigned msg, WPARAM wParam, LPARAM lParam) override;
    bool PostMessage(unsigned msg, WPARAM wParam, LPARAM lParam) override;

    QWidget* GetDlgItem(int id) const;
    int controlId() const { return id_; }

protected:
    // Runs on the view's thread for every message; the base handles none.
    virtual LRESULT WindowProc(unsigned msg, WPARAM wParam, LPARAM lParam);
    // The view's own object for a control of the template, or null for a
    // standard one (the binding of member controls).
    virtual QWidget* ControlFor(const DialogControl& control);
    virtual bool PreCreateWindow() { return true; }
    virtual void DoDataExchange() {}
    // Enter presses the default button, as in a dialog.
    void keyPressEvent(QKeyEvent* event) override;
    // The view's destructor calls this first: messages sent from now on
    // are dropped, senders waiting now are released.
    void DetachHandle();

private:
    const DialogTemplate& template_;
    std::shared_ptr<CVmWindowHandle> handle_;
    DialogControls controls_;
    int id_ = 0;
};

// Low and high word of a WM_COMMAND wParam.
constexpr WPARAM MakeCommandWParam(unsigned id, unsigned code) {
    return static_cast<WPARAM>((id & 0xFFFFu) | ((code & 0xFFFFu) << 16));
}
constexpr unsigned CommandId(WPARAM wParam) {
    return static_cast<unsigned>(wParam & 0xFFFFu);
}
constexpr unsigned CommandCode(WPARAM wParam) {
    return static_cast<unsigned>((wParam >> 16) & 0xFFFFu);
}
