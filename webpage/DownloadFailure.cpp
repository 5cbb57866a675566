/*
 * Picks a fixed sentence for a failed download; of the failure kinds, only the network one also
 * depends on `online`.
 */
#include "webpage/DownloadFailure.h"

namespace korvel {

std::string_view DownloadFailure::reason(Kind kind, bool online) {
    switch (kind) {
    case Kind::Network:
        return online ? "网络中断了，可以再试一次。" : "电脑现在没有网络，连上网再试。";
    case Kind::Destination:
        return "所选的位置没法写入，换个位置再试。";
    case Kind::Other:
    default:
        return "网站没能给出这个文件。";
    }
}

} // namespace korvel
