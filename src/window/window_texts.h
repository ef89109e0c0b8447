// The window's own texts. OBSERVABLE: users see these byte for byte; keep
// them as they are, typos included. The string table's texts are in
// resources/string_table.cpp, the log's own entries in log/log_texts.h.
#pragma once

namespace window_text {

// The diagnosis form.
inline constexpr char kStartButton[] = "診断開始";
inline constexpr char kResultLabel[] = "診断結果：";

// The start button's option menu and its one item.
inline constexpr char kOptionMenu[] = "オプション";
inline constexpr char kRemoteAccessCheck[] = "リモートアクセスのチェック";

// The consent dialog.
inline constexpr char kConsentIntro[] =
    "本ツールをご利用いただく前に、以下の内容に同意していただく必要があります。";
inline constexpr char kAgree[] = "同意する";
inline constexpr char kRefuse[] = "同意しない";

}  // namespace window_text
