// The string table's texts by id. OBSERVABLE: users see these texts and the
// console's JSON their ids, byte for byte; keep them as they are.
#include "resources/string_table.h"

namespace {
// clang-format off
constexpr StringTableEntry kEntries[] = {
    {129, "診断中にエラーが発生しました。"},
    {130, "DNSサーバーに接続できません。"},
    {133, "インターネットにアクセスできません。"},
    {134, "vemo/taviに必要なネットワーク接続ができません： TCP 2703番ポート"},
    {135, "vemo/taviに必要なネットワーク接続ができません： TCP 5002番ポート"},
    {136, "vemo/taviを導入いただけます。"},
    {137, "リモートアクセスの導入診断用サーバーと接続できません。お客様環境におけるルーターのファイアウォールか、クライアントPCのアンチウイルスソフトによって接続が禁止されている可能性があります。"},
    {140, "vemo/tavi導入診断ツール (ver%s)"},
    {141, "診断中..."},
    {142, "vemocheckerは既に起動されています"},
    {143, "基本サービス："},
    {144, "オプションサービス："},
    {145, "リモートアクセスはご利用できません。"},
    {146, "リモートアクセスに必要なネットワーク接続ができません。"},
    {147, "リモートアクセスに必要なパケットの受信ができません。"},
    {148, "リモートアクセスをご利用になれます。"},
    {149, "vemo/taviは導入済みです。"},
    {150, "ネットワークに障害が発生しました。再度診断テストを行ってください。"},
    {151, "リモートアクセスに必要なポートが開放されていることが確認できました。\r\n\r\n下記のネットワークアドレスがvemo-box側のネットワークアドレスと重なっていないことを確認してください。(ネットワークアドレス：%s)"},
    {152, "リモートアクセスはご利用できません。"},
    {153, "リモートアクセスに必要なネットワーク接続ができません。UDP：全ポート"},
    {154, "リモートアクセスに必要な通信がvemo-boxにて許可されていません。 "},
    {155, "リモートアクセスに必要なネットワーク接続ができません。TCP 443番ポート"},
    {57344, "vemochecker"},
};
// clang-format on
}  // namespace

const std::span<const StringTableEntry> kStringTable(kEntries);

const char* FindResourceText(unsigned id) {
    for (const StringTableEntry& e : kStringTable) {
        if (e.id == id) {
            return e.text;
        }
    }
    return nullptr;
}
