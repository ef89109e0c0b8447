/*
 * Holds the constant tables for the diagnosis form and its option menu, which the form builder and
 * the start button read.
 */
#include "ui/ui_resources.h"

#include "platform/window.h"

namespace {

using namespace DlgStyle;

// clang-format off
constexpr DialogControl kFormControls[] = {
    {IDC_START_DIAGNOSIS, DialogControlKind::kDefPushButton, "診断開始", 11, 12, 43, 18,
     kVisible | kTabStop},
    {IDC_RESULT, DialogControlKind::kEdit, "", 51, 36, 189, 79,
     kVisible | kBorder | kVScroll | kTabStop | kMultiLine | kReadOnly},
    {-1, DialogControlKind::kStatic, "診断結果：", 13, 36, 35, 12, kVisible},
};
// clang-format on

constexpr MenuItemTemplate kOptionMenuItems[] = {
    {ID_REMOTE_ACCESS_CHECK, "リモートアクセスのチェック"},
};

}  // namespace

// The size is in dialog units: with base units 7 by 13, 254 by 123 becomes 445 by 200 pixels.
const DialogTemplate kDiagnosisForm{IDD_VEMOCHECKER_FORM, "MS UI Gothic", 10, 254, 123,
                                    kFormControls};

const MenuTemplate kOptionMenu{IDR_OPTION_MENU, "オプション", kOptionMenuItems};
