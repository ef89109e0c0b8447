// The form and the menu of the diagnosis window, as compiled-in resources.
#pragma once

#include <span>

#include "ui/dialog_template.h"

constexpr unsigned IDD_VEMOCHECKER_FORM = 101;      // the diagnosis form
constexpr int IDC_START_DIAGNOSIS = 1000;           // start button
constexpr int IDC_RESULT = 1001;                    // result box
constexpr unsigned IDR_OPTION_MENU = 131;           // the start button's option menu
constexpr unsigned ID_REMOTE_ACCESS_CHECK = 32772;  // its item: the remote-access check

extern const DialogTemplate kDiagnosisForm;  // dialog 101

struct MenuItemTemplate {
    unsigned id;
    const char* text;  // UTF-8
};

struct MenuTemplate {
    unsigned id;
    const char* popupText;  // UTF-8, the one popup's title
    std::span<const MenuItemTemplate> items;
};

extern const MenuTemplate kOptionMenu;  // menu 131
