/*
 * Ties each page action to its title and key strings in one fixed table; only the Escape row sets
 * afterPage, so the other keys are taken ahead of the page.
 */
#include "webpage/PageKeys.h"

namespace korvel {

const std::vector<PageKeys::Row>& PageKeys::rows() {
    // Built on the first call and kept until exit, so the returned reference stays good.
    static const std::vector<Row> rows = {
        {"page.close", "关闭页面", {"<Control>w"}, {}},
        {"page.escape", "停止载入；没在载入时关闭页面（在输入框里时除外）", {"Escape"}, {}, true},
        {"page.refresh", "重新载入", {"F5", "<Control>r"}, {}},
        {"page.back", "后退", {"<Alt>Left"}, {}},
        {"page.go-forward", "前进", {"<Alt>Right"}, {}},
        {"page.find", "在页面中查找", {"<Control>f"}, {}},
        {"page.find-next", "查找下一处", {"F3"}, {"<Control>g"}},
        {"page.find-previous", "查找上一处", {"<Shift>F3"}, {"<Control><Shift>g"}},
        {"page.zoom-in", "放大", {"<Control>plus"}, {"<Control>equal", "<Control>KP_Add"}},
        {"page.zoom-out", "缩小", {"<Control>minus"}, {"<Control>KP_Subtract"}},
        {"page.zoom-reset", "恢复原始大小", {"<Control>0"}, {"<Control>KP_0"}},
        {"page.print", "打印", {"<Control>p"}, {}},
    };
    return rows;
}

} // namespace korvel
