// Column widths for a tree of named rows with figures beside them.
#ifndef PAGELORE_VIEW_FIGURE_COLUMNS_H_
#define PAGELORE_VIEW_FIGURE_COLUMNS_H_

#include <QString>
#include <vector>

class QTreeView;

namespace pagelore {

// The widest text a figure's column is likely to show, and a width in pixels it takes at least.
struct FigureColumn {
  QString widest;
  int at_least = 0;
};

// Sizes the columns of `tree` (its model set): each figure's column (`figures` for columns 1 on)
// as wide as its widest likely text or its header's label with the sort arrow, and the first
// column, the names, takes the room they leave. No other column stretches, so names are not cut
// short while a figure's column stands wide.
void FitFigureColumns(QTreeView* tree, const std::vector<FigureColumn>& figures);

}  // namespace pagelore

#endif  // PAGELORE_VIEW_FIGURE_COLUMNS_H_
