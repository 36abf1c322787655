#include "view/space_view.h"

#include <QLabel>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "census/table_facts.h"
#include "stats/table_report.h"
#include "view/figure_columns.h"

namespace pagelore {
namespace {

// The cast makes the product a double, so a large page count cannot overflow it; 1000 pages of
// 4096 bytes give 3.90625, shown as 3.91.
QString Megabytes(uint64_t pages, uint32_t page_size) {
  return QString::number(static_cast<double>(pages) * page_size / 1048576.0, 'f', 2);
}

}  // namespace

SpaceView::SpaceView(QWidget* parent) : QWidget(parent) {
  tree_ = new QTreeWidget(this);
  tree_->setObjectName(QStringLiteral("SpaceTree"));
  tree_->setColumnCount(4);
  tree_->setHeaderLabels({tr("Where the space is"), tr("Pages"), tr("MB"), tr("% of file")});
  FitFigureColumns(
      tree_,
      {{QStringLiteral("99999999")}, {QStringLiteral("999999.99")}, {QStringLiteral("100.00")}});
  tree_->setRootIsDecorated(true);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(tree_);
  // Runs on every change of the current line, also when none is left: a null item reports false,
  // even while unowned_ is null too.
  connect(tree_, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
    emit UnownedPicked(item != nullptr && item == unowned_);
  });
}

void SpaceView::SetAccounting(const TableCensus* census) {
  unowned_ = nullptr;
  tree_->clear();
  if (census == nullptr || !census->Supported()) return;
  const SpaceAccounting& a = census->Accounting();
  const uint32_t page_size = census->PageSize();
  const auto add = [&](QTreeWidgetItem* parent, const QString& label, uint64_t pages) {
    auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(tree_);
    item->setText(0, label);
    item->setText(1, QString::number(pages));
    item->setText(2, Megabytes(pages, page_size));
    item->setText(3, QString::number(a.page_count ? 100.0 * static_cast<double>(pages) /
                                                        static_cast<double>(a.page_count)
                                                  : 0.0,
                                     'f', 2));
    for (int c = 1; c < 4; ++c) item->setTextAlignment(c, Qt::AlignRight | Qt::AlignVCenter);
    return item;
  };
  QTreeWidgetItem* tables = add(nullptr, tr("Tables with indexes and blobs"), a.tables_pages);
  std::vector<TableReport> reports = ReportTables(*census);
  std::stable_sort(reports.begin(), reports.end(), [](const TableReport& x, const TableReport& y) {
    return x.owned.Total() > y.owned.Total();
  });
  for (const TableReport& t : reports) {
    if (t.owned.Total() == 0) continue;
    QTreeWidgetItem* row = add(tables, QString::fromStdString(t.Shown()), t.owned.Total());
    add(row, tr("pointer pages"), t.owned.pointer);
    add(row, tr("data pages (%1 big record tails)").arg(t.owned.orphan), t.owned.data);
    add(row, tr("blob pages"), t.owned.blob);
    add(row, tr("index pages"), t.owned.index);
  }
  QTreeWidgetItem* structures = add(nullptr, tr("Database structures"), a.structure_pages);
  for (const auto& [type, n] : a.structure_by_type) {
    add(structures, QString::fromStdString(PageKindName(type)), n);
  }
  QTreeWidgetItem* free = add(nullptr, tr("Free pages"), a.free_pages);
  add(free, tr("inside the used area"), a.free_pages - a.free_tail_pages);
  add(free, tr("after the last page in use"), a.free_tail_pages);
  QTreeWidgetItem* unowned = add(nullptr, tr("In use, owned by nothing"), a.unowned_pages);
  unowned->setToolTip(0, tr("Pick this line to mark these pages on the page map"));
  unowned_ = unowned;
  for (const auto& [type, n] : a.unowned_by_type) {
    add(unowned, QString::fromStdString(PageKindName(type)), n);
  }
  if (a.unowned_pages > 0) {
    for (int c = 0; c < 4; ++c) unowned->setForeground(c, QColor(0xB0, 0x30, 0x20));
  }
  add(nullptr, tr("Total"), a.tables_pages + a.structure_pages + a.free_pages + a.unowned_pages);
  if (a.conflict_count > 0) {
    auto* conflicts = new QTreeWidgetItem(tree_);
    conflicts->setText(0, tr("Contradictions: %1").arg(a.conflict_count));
    const std::string text = RenderAccountingText(*census);
    // The worded list of the text report, one child each.
    size_t at = text.find("Contradictions:");
    at = text.find('\n', at);
    while (at != std::string::npos && at + 1 < text.size()) {
      const size_t end = text.find('\n', at + 1);
      std::string line = text.substr(at + 1, end == std::string::npos ? end : end - at - 1);
      while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
      const size_t first = line.find_first_not_of(' ');
      if (line.empty() || first < 8) break;
      (new QTreeWidgetItem(conflicts))->setText(0, QString::fromStdString(line.substr(first)));
      at = end;
    }
  }
  tree_->expandItem(unowned);
}

}  // namespace pagelore
