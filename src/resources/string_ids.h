// The ids of the compiled-in string table (resources/string_table.cpp).
#pragma once

constexpr unsigned IDS_DIAG_ERROR = 129;         // verdict: error during the diagnosis
constexpr unsigned IDS_DNS_FAILED = 130;         // verdict: name resolution
constexpr unsigned IDS_NO_INTERNET = 133;        // verdict: HTTP / HTTPS
constexpr unsigned IDS_PORT_2703_BLOCKED = 134;  // verdict: service port row 1
constexpr unsigned IDS_PORT_5002_BLOCKED = 135;  // verdict: service port row 2
constexpr unsigned IDS_CAN_INTRODUCE = 136;      // verdict: every basic stage passed
constexpr unsigned IDS_HTTP_REFUSED = 137;       // verdict: HTTP connection refused
constexpr unsigned IDS_TITLE_FORMAT = 140;       // window titles, "%s" = version
constexpr unsigned IDS_STATUS_RUNNING = 141;     // status bar while a run is active
constexpr unsigned IDS_ALREADY_RUNNING = 142;    // second instance
constexpr unsigned IDS_HEADING_BASIC = 143;      // heading of the basic part
constexpr unsigned IDS_HEADING_OPTION = 144;     // heading of the remote-access part
constexpr unsigned IDS_RAS_MAPPING = 145;
constexpr unsigned IDS_RAS_UNREACHABLE = 146;
constexpr unsigned IDS_RAS_DELAYED_LOST = 147;
constexpr unsigned IDS_RAS_OK = 148;
constexpr unsigned IDS_ALREADY_INSTALLED = 149;  // verdict: service already installed
constexpr unsigned IDS_WEB_ORDER_FAILED = 150;
constexpr unsigned IDS_RAS_OPTION_OK = 151;  // format, "%s" = local network
constexpr unsigned IDS_RAS_OPTION_MAPPING = 152;
constexpr unsigned IDS_RAS_OPTION_UNREACHABLE = 153;
constexpr unsigned IDS_RAS_OPTION_TCP443_SERVER = 154;
constexpr unsigned IDS_RAS_OPTION_TCP443_ALIAS = 155;
constexpr unsigned IDS_APP_NAME = 57344;  // "vemochecker"
