#include "view/tables_view.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMimeData>
#include <QPainter>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>
#include <algorithm>
#include <initializer_list>
#include <optional>
#include <utility>

#include "census/table_facts.h"
#include "census/table_tally.h"
#include "stats/page_map_style.h"
#include "stats/restore_estimate.h"
#include "stats/statistics_table.h"
#include "stats/table_report.h"
#include "view/figure_columns.h"
#include "view/space_view.h"

namespace pagelore {
namespace {

// The share of the file as a bar behind the figure, made of the row's kinds of pages in the
// page map's colours (a table's data, pointer, blob and index pages; an index's pages; while a
// scan reads, a table's index root page too).
class PercentBarDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  // The bar is filled first and the base class paints the cell afterwards, so the figure stays
  // readable on top of the colours.
  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    const double percent = index.data(TablesView::kSortRole).toDouble();
    // The list is flat: page kind at even positions, its page count at the odd position after it.
    const QVariantList parts = index.data(TablesView::kBarRole).toList();
    const QRect area = option.rect.adjusted(2, 3, -2, -3);
    // The bar's length comes from the row's share of the file alone; the parts only divide that
    // length. A share outside 0 to 100 is clamped so that the bar stays in the cell.
    const double width = area.width() * std::clamp(percent, 0.0, 100.0) / 100.0;
    double total = 0;
    for (qsizetype i = 1; i < parts.size(); i += 2) total += parts[i].toDouble();
    // Each part ends at its share of the whole bar, rounded there, so the parts add up exactly.
    double done = 0;
    int left = area.left();
    // A total of zero skips the loop, which also keeps the division below from dividing by zero.
    for (qsizetype i = 0; i + 1 < parts.size() && total > 0; i += 2) {
      done += parts[i + 1].toDouble();
      // With an area 100 pixels wide, a share of 40 % and parts of 3 and 1 pages, the bar is 40
      // pixels long: the first part ends at pixel 30 and the second at 40.
      const int right = area.left() + static_cast<int>(width * done / total + 0.5);
      // A part too small to reach the next pixel is not painted, but its pages stay in the running
      // sum and move the later edges.
      if (right > left) {
        const uint32_t rgb = MapKindColor(parts[i].toInt());
        painter->fillRect(QRect(left, area.top(), right - left, area.height()),
                          QColor((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF));
      }
      left = right;
    }
    QStyledItemDelegate::paint(painter, option, index);
  }
};

// The role of a name cell holding its relation or index id while a scan fills the rows.
constexpr int kIdRole = Qt::UserRole + 3;

// Flattens the pairs into the kind, count, kind, count list that the delegate reads. Kinds without
// pages are left out, so a row with no pages at all gives an empty list and no bar.
QVariantList BarParts(std::initializer_list<std::pair<int32_t, uint64_t>> parts) {
  QVariantList list;
  for (const auto& [kind, pages] : parts) {
    if (pages == 0) continue;
    list << kind << static_cast<qulonglong>(pages);
  }
  return list;
}

// Makes one read-only cell whose sort value is kept apart from its text. The type of that value
// also picks the alignment: a string stays left-aligned as a name, anything else is right-aligned
// as a figure. The item has no owner until the caller appends it to a row.
QStandardItem* Cell(const QString& text, const QVariant& sort, const QString& tip) {
  auto* item = new QStandardItem(text);
  item->setData(sort, TablesView::kSortRole);
  item->setToolTip(tip);
  item->setEditable(false);
  if (sort.typeId() != QMetaType::QString) {
    item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
  }
  return item;
}

// Turns a plain text block into a rich-text tooltip. The pre element keeps its line breaks and
// spacing, and escaping makes a name containing a character such as < appear literally instead of
// being read as markup.
QString Tip(const std::string& text) {
  QString tip = QString::fromStdString(text);
  tip.remove(QLatin1Char('\r'));
  tip.replace(QLatin1Char('\t'), QStringLiteral("    "));
  return QStringLiteral("<pre>") + tip.toHtmlEscaped() + QStringLiteral("</pre>");
}

}  // namespace

TablesView::TablesView(QWidget* parent) : QWidget(parent) {
  setWindowTitle(tr("Tables"));
  model_ = new QStandardItemModel(0, kColumnCount, this);
  model_->setHorizontalHeaderLabels({tr("Table / index"), tr("Pages"), tr("MB"), tr("% of file"),
                                     tr("Data pages"), tr("Fill"), tr("Records")});
  // Sorting by the stored values compares figures as numbers; by their text, 1000 would come
  // before 999.
  model_->setSortRole(kSortRole);
  tree_ = new QTreeView(this);
  tree_->setObjectName(QStringLiteral("TablesTree"));
  tree_->setModel(model_);
  tree_->setSortingEnabled(true);
  tree_->setUniformRowHeights(true);
  // A view does not take ownership of its delegate, so the tree is made its parent to have it
  // deleted.
  tree_->setItemDelegateForColumn(kPercent, new PercentBarDelegate(tree_));
  // The bar behind the share of the file wants some length to tell shares apart.
  const int digit = tree_->fontMetrics().horizontalAdvance(QLatin1Char('0'));
  FitFigureColumns(tree_, {{QStringLiteral("99999999")},
                           {QStringLiteral("999999.99")},
                           {QStringLiteral("100.00"), 14 * digit},
                           {QStringLiteral("99999999")},
                           {tr("unknown")},
                           {QStringLiteral("9999999999")}});
  // Under this policy the tree's context menu is made of its own actions, so adding the action
  // below provides the menu entry as well as the shortcut.
  tree_->setContextMenuPolicy(Qt::ActionsContextMenu);
  auto* copy_action = new QAction(tr("Copy"), tree_);
  copy_action->setShortcut(QKeySequence::Copy);
  connect(copy_action, &QAction::triggered, this, &TablesView::Copy);
  tree_->addAction(copy_action);

  auto* copy_button = new QToolButton(this);
  copy_button->setObjectName(QStringLiteral("TablesCopyBtn"));
  copy_button->setText(tr("Copy"));
  copy_button->setToolTip(tr("Copy the tables as text and CSV"));
  connect(copy_button, &QToolButton::clicked, this, &TablesView::Copy);
  status_ = new QLabel(this);
  auto* top = new QHBoxLayout;
  top->addWidget(copy_button);
  top->addWidget(status_, 1);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addWidget(tree_, 3);
  estimate_ = new QLabel(this);
  estimate_->setObjectName(QStringLiteral("TablesRestoreEstimate"));
  estimate_->setWordWrap(true);
  estimate_->setVisible(false);
  layout->addWidget(estimate_);
  space_ = new SpaceView(this);
  layout->addWidget(space_, 1);
  // Setting a model gives the tree a new selection model, so this connection has to come after
  // setModel.
  connect(tree_->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this](const QModelIndex& current) {
            const QModelIndex name = current.siblingAtColumn(kName);
            // There is no census to ask while a tally is shown, and no valid name cell once the
            // current row is gone.
            if (census_ == nullptr || !name.isValid()) return;
            const auto relation = static_cast<uint16_t>(name.data(kRelationRole).toUInt());
            // Only index rows carry this role. Testing whether it is set, not its value, keeps
            // index 0 distinct from a table row, which asks for the pages of the whole relation.
            const QVariant index = name.data(kIndexRole);
            emit PagesPicked(census_->PagesOf(
                relation, index.isValid() ? std::optional<uint8_t>(index.toUInt()) : std::nullopt));
          });
  connect(space_, &SpaceView::UnownedPicked, this, [this](bool picked) {
    if (census_ == nullptr) return;
    // Dropping the pick sends an empty list, so the receiver hears of that too.
    emit PagesPicked(picked ? census_->UnownedPages() : std::vector<uint32_t>{});
  });
  resize(860, 640);
}

void TablesView::SetTables(const TableCensus* census, const QString& path, const QString& reason) {
  model_->removeRows(0, model_->rowCount());
  space_->SetAccounting(census);
  census_ = census != nullptr && census->Supported() ? census : nullptr;
  text_.clear();
  csv_.clear();
  showing_tally_ = false;
  estimate_->clear();
  estimate_->setVisible(false);
  if (census == nullptr || !census->Supported()) {
    status_->setText(census == nullptr ? reason
                                       : tr("Tables are analysed in Firebird 3 and later files."));
    return;
  }
  const uint32_t page_size = census->PageSize();
  const uint32_t page_count = census->PageCount();
  const auto percent = [&](uint64_t pages) {
    return page_count ? 100.0 * static_cast<double>(pages) / page_count : 0.0;
  };
  for (const TableReport& t : ReportTables(*census)) {
    const QString tip = Tip(TableBlockText(t));
    QList<QStandardItem*> row;
    const QString name = QString::fromStdString(t.Shown());
    row << Cell(name + (t.system ? tr(" (system)") : QString()), name, tip)
        << Cell(QString::number(t.pages), static_cast<qulonglong>(t.pages), tip)
        << Cell(QString::fromStdString(t.megabytes),
                static_cast<double>(t.pages) * page_size / 1048576.0, tip)
        << Cell(QString::fromStdString(t.percent_of_file), percent(t.pages), tip)
        << Cell(QString::number(t.data_pages), static_cast<qulonglong>(t.data_pages), tip)
        << Cell(t.average_fill ? QStringLiteral("%1%").arg(*t.average_fill) : tr("unknown"),
                t.average_fill ? static_cast<double>(*t.average_fill) : -1.0, tip)
        << Cell(t.records.known ? QString::number(t.records.records) : tr("unknown"),
                t.records.known ? static_cast<double>(t.records.records) : -1.0, tip);
    row[kPercent]->setData(BarParts({{pkData, t.owned.data},
                                     {pkPointer, t.owned.pointer},
                                     {pkBlob, t.owned.blob},
                                     {pkIndex, t.owned.index}}),
                           kBarRole);
    row.front()->setData(t.id, kRelationRole);
    for (const IndexReport& i : t.indexes) {
      const QString index_tip = Tip(IndexBlockText(i));
      QList<QStandardItem*> child;
      const QString index_name = QString::fromStdString(i.Shown());
      child << Cell(index_name, index_name, index_tip)
            << Cell(QString::number(i.pages), static_cast<qulonglong>(i.pages), index_tip)
            << Cell(QString::fromStdString(i.megabytes),
                    static_cast<double>(i.pages) * page_size / 1048576.0, index_tip)
            << Cell(QString::fromStdString(TwoDecimals(percent(i.pages))), percent(i.pages),
                    index_tip)
            << Cell(QString(), 0, index_tip) << Cell(QString(), -1.0, index_tip)
            << Cell(QString(), -1.0, index_tip);
      child[kPercent]->setData(BarParts({{pkIndex, i.pages}}), kBarRole);
      child.front()->setData(t.id, kRelationRole);
      child.front()->setData(i.id, kIndexRole);
      row.front()->appendRow(child);
    }
    model_->appendRow(row);
  }
  tree_->sortByColumn(kPages, Qt::DescendingOrder);
  text_ = QString::fromStdString(RenderTablesText(*census));
  csv_ = QStringLiteral("kind,name,level,count,percent,megabytes") +
         QString::fromStdString(TablesCsvColumns()) + QStringLiteral("\r\n") +
         QString::fromStdString(RenderTablesCsv(*census));
  status_->setText(tr("%1: %2 tables").arg(path).arg(model_->rowCount()));
}

// Meant to be called again and again during a scan. The first call empties the tree; later ones
// find each row by its id and change its figures, which lets the selection and the expanded tables
// survive.
void TablesView::ShowTally(const TableTally& tally, const QString& path) {
  if (!showing_tally_) {
    SetTables(nullptr, path);
    // Set only after SetTables, which resets the flag.
    showing_tally_ = true;
  }
  if (!tally.Supported()) {
    status_->setText(tr("Tables are analysed in Firebird 3 and later files."));
    return;
  }
  const uint32_t page_size = tally.PageSize();
  const uint32_t page_count = tally.PageCount();
  const auto percent = [&](uint64_t pages) {
    return page_count ? 100.0 * static_cast<double>(pages) / page_count : 0.0;
  };
  // The row of `id` under `parent` (the model's root when null), made when missing.
  const auto row_of = [&](QStandardItem* parent, int id, const QString& name) {
    QStandardItem* root = parent ? parent : model_->invisibleRootItem();
    // Rows are searched by id because the sort at the end of each call moves them, so a row number
    // from an earlier call means nothing.
    for (int r = 0; r < root->rowCount(); ++r) {
      if (root->child(r, kName)->data(kIdRole).toInt() == id) return r;
    }
    QList<QStandardItem*> cells;
    cells << Cell(name, name, QString());
    // Fill and records are not filled in from a tally, so for these rows they stay blank.
    for (int c = 1; c < kColumnCount; ++c) cells << Cell(QString(), 0, QString());
    cells.front()->setData(id, kIdRole);
    root->appendRow(cells);
    return root->rowCount() - 1;
  };
  const auto set = [&](QStandardItem* parent, int r, int column, const QString& text,
                       const QVariant& sort) {
    QStandardItem* item = (parent ? parent : model_->invisibleRootItem())->child(r, column);
    item->setText(text);
    item->setData(sort, kSortRole);
    item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
  };
  const auto figures = [&](QStandardItem* parent, int r, uint64_t pages) {
    set(parent, r, kPages, QString::number(pages), static_cast<qulonglong>(pages));
    const double megabytes = static_cast<double>(pages) * page_size / 1048576.0;
    set(parent, r, kMegabytes, QString::fromStdString(TwoDecimals(megabytes)), megabytes);
    set(parent, r, kPercent, QString::fromStdString(TwoDecimals(percent(pages))), percent(pages));
  };
  for (const auto& [id, t] : tally.Tables()) {
    const int r = row_of(nullptr, id, tr("relation %1").arg(id));
    figures(nullptr, r, t.Pages());
    set(nullptr, r, kDataPages, QString::number(t.data_pages),
        static_cast<qulonglong>(t.data_pages));
    QStandardItem* table = model_->item(r, kName);
    model_->item(r, kPercent)
        ->setData(BarParts({{pkData, t.data_pages},
                            {pkPointer, t.pointer_pages},
                            {pkIndexRoot, t.index_root_pages},
                            {pkIndex, t.IndexPages()}}),
                  kBarRole);
    // The position in the vector is the index id. An index gets its row once its first page has
    // been counted.
    for (size_t i = 0; i < t.index_pages.size(); ++i) {
      if (t.index_pages[i] == 0) continue;
      const int ir =
          row_of(table, static_cast<int>(i), tr("index %1 of relation %2").arg(i).arg(id));
      figures(table, ir, t.index_pages[i]);
      table->child(ir, kPercent)->setData(BarParts({{pkIndex, t.index_pages[i]}}), kBarRole);
    }
  }
  // The model does not reorder itself when values change, so the rows are sorted again by the
  // column and direction the header shows. This comes last because the row numbers used above
  // would no longer hold afterwards.
  if (tree_->header()->sortIndicatorSection() >= 0) {
    model_->sort(tree_->header()->sortIndicatorSection(), tree_->header()->sortIndicatorOrder());
  }
  // The product is formed in 64 bits, as 50 million pages times 100 would not fit in 32. The
  // division rounds down, so 999 of 1000 pages still reads 99 %.
  status_->setText(
      tr("%1: reading, %2 % of the pages, %3 tables so far; names at the end")
          .arg(path)
          .arg(page_count ? 100 * static_cast<uint64_t>(tally.PagesSeen()) / page_count : 0)
          .arg(model_->rowCount()));
}

// An unavailable estimate leaves the label as it was. An available one is shown and also appended
// to the copied text, once per call; the CSV does not get it.
void TablesView::SetRestoreEstimate(const RestoreEstimate& e) {
  if (!e.available) return;
  // The present file size in bytes, widened before multiplying: a million pages of 8192 bytes is
  // already beyond 32 bits. It is the base of the percentage, which falls back to 0 when the size
  // is 0.
  const uint64_t now = e.file_pages * uint64_t{e.page_size};
  estimate_->setText(
      tr("After a backup and restore: about %1 pages, %2 MB (%3 % of the file now).")
          .arg(e.pages)
          .arg(QString::fromStdString(TwoDecimals(static_cast<double>(e.bytes) / 1048576.0)))
          .arg(QString::fromStdString(
              TwoDecimals(now ? 100.0 * static_cast<double>(e.bytes) / now : 0.0))));
  // The paragraph tag makes this rich text, which a tooltip wraps; plain text would stay on one
  // long line.
  estimate_->setToolTip(
      QStringLiteral("<p>") +
      QString::fromStdString(
          "Data " + std::to_string(e.data_pages) + ", pointer " + std::to_string(e.pointer_pages) +
          ", index root " + std::to_string(e.index_root_pages) + ", index " +
          std::to_string(e.index_pages) + ", blob " + std::to_string(e.blob_pages) + ", other " +
          std::to_string(e.other_pages) + " pages. Estimated from " + e.method + ".")
          .toHtmlEscaped() +
      QStringLiteral("</p>"));
  estimate_->setVisible(true);
  // An empty text means no tables are shown, and adding the estimate to it would make Copy offer
  // an estimate without them.
  if (!text_.isEmpty()) text_ += QString::fromStdString(RestoreEstimateText(e));
}

QString TablesView::restore_estimate() const {
  return estimate_->text();
}

QString TablesView::status() const {
  return status_->text();
}

// The text lasts until the next SetTables or ShowTally writes its own status.
void TablesView::SetStatus(const QString& text) {
  status_->setText(text);
}

void TablesView::closeEvent(QCloseEvent* event) {
  emit Closed();
  QWidget::closeEvent(event);
}

// The caller owns the returned object. Both formats are filled in at once from the stored texts.
QMimeData* TablesView::CopyData() const {
  auto* data = new QMimeData;
  data->setText(text_);
  data->setData(QStringLiteral("text/csv"), csv_.toUtf8());
  return data;
}

// With no text the clipboard keeps what it held. Otherwise it takes ownership of the new data.
void TablesView::Copy() {
  if (text_.isEmpty()) return;
  QApplication::clipboard()->setMimeData(CopyData());
}

}  // namespace pagelore
