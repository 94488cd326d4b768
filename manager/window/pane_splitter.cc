#include "manager/window/pane_splitter.h"

#include <algorithm>

namespace manager {

int PaneSplitter::OnSashPositionChanging(int position) {
  // wx answers the edge itself (0, or the whole length) where it would
  // remove a pane, and -1 where the change is refused.
  const int answer = wxSplitterWindow::OnSashPositionChanging(position);
  if (answer == -1) return answer;
  const int lowest = std::max(1, GetWindowSize() - GetSashSize() - 1);
  return std::clamp(answer, 1, lowest);
}

}  // namespace manager
