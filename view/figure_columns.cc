/*
 * Sets the figure columns of a tree wide enough for their widest text and their label, and leaves
 * the rest to the first column. The labels are read from the model, so the tree needs its model
 * and headers before the call.
 */
#include "view/figure_columns.h"

#include <QAbstractItemModel>
#include <QFontMetrics>
#include <QHeaderView>
#include <QStyle>
#include <QTreeView>
#include <algorithm>

namespace pagelore {

void FitFigureColumns(QTreeView* tree, const std::vector<FigureColumn>& figures) {
  QHeaderView* header = tree->header();
  // Otherwise the last figure column would take spare width too.
  header->setStretchLastSection(false);
  header->setSectionResizeMode(0, QHeaderView::Stretch);
  const QFontMetrics cell_metrics(tree->font());
  const QFontMetrics label_metrics(header->font());
  const int cell_margins =
      2 * (tree->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, tree) + 1);
  // A header's label has margins on both sides and the sort arrow beside it.
  const int label_margins =
      2 * header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header) +
      header->style()->pixelMetric(QStyle::PM_HeaderMarkSize, nullptr, header);
  for (size_t i = 0; i < figures.size(); ++i) {
    // Column 0 holds the name, so figures[0] describes column 1.
    const int column = static_cast<int>(i) + 1;
    const QString label = tree->model()->headerData(column, Qt::Horizontal).toString();
    // The largest of three wins: 46 for the cell, 72 for the label and a minimum of 60 give 72.
    header->resizeSection(
        column,
        std::max({cell_metrics.horizontalAdvance(figures[i].widest) + cell_margins,
                  label_metrics.horizontalAdvance(label) + label_margins, figures[i].at_least}));
  }
}

}  // namespace pagelore
