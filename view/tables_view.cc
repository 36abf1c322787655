#include "view/tables_view.h"

#include <QApplication>
#include <QClipboard>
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
#include <optional>

#include "census/table_facts.h"
#include "stats/table_report.h"
#include "view/space_view.h"

namespace pagelore {
namespace {

// The share of the file as a bar behind the figure, in the colour of the index rows for an
// index and of the record rows for a table.
class PercentBarDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    const double percent = index.data(TablesView::kSortRole).toDouble();
    const bool is_index = index.parent().isValid();
    QRect bar = option.rect.adjusted(2, 3, -2, -3);
    bar.setWidth(static_cast<int>(bar.width() * std::clamp(percent, 0.0, 100.0) / 100.0));
    painter->fillRect(bar, is_index ? QColor(0x80, 0xB0, 0xE0) : QColor(0x70, 0xC0, 0x70));
    QStyledItemDelegate::paint(painter, option, index);
  }
};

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
  model_->setHorizontalHeaderLabels(
      {tr("Table / index"), tr("Pages"), tr("MB"), tr("% of file"), tr("Data pages"), tr("Fill")});
  model_->setSortRole(kSortRole);
  tree_ = new QTreeView(this);
  tree_->setObjectName(QStringLiteral("TablesTree"));
  tree_->setModel(model_);
  tree_->setSortingEnabled(true);
  tree_->setUniformRowHeights(true);
  tree_->setItemDelegateForColumn(kPercent, new PercentBarDelegate(tree_));
  tree_->header()->setSectionResizeMode(kName, QHeaderView::Stretch);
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
  space_ = new SpaceView(this);
  layout->addWidget(space_, 2);
  connect(tree_->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this](const QModelIndex& current) {
            const QModelIndex name = current.siblingAtColumn(kName);
            if (census_ == nullptr || !name.isValid()) return;
            const auto relation = static_cast<uint16_t>(name.data(kRelationRole).toUInt());
            const QVariant index = name.data(kIndexRole);
            emit PagesPicked(census_->PagesOf(
                relation, index.isValid() ? std::optional<uint8_t>(index.toUInt()) : std::nullopt));
          });
  connect(space_, &SpaceView::UnownedPicked, this, [this](bool picked) {
    if (census_ == nullptr) return;
    emit PagesPicked(picked ? census_->UnownedPages() : std::vector<uint32_t>{});
  });
  resize(760, 640);
}

void TablesView::SetTables(const TableCensus* census, const QString& path, const QString& reason) {
  model_->removeRows(0, model_->rowCount());
  space_->SetAccounting(census);
  census_ = census != nullptr && census->Supported() ? census : nullptr;
  text_.clear();
  csv_.clear();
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
    row << Cell(QString::fromStdString(t.name) + (t.system ? tr(" (system)") : QString()),
                QString::fromStdString(t.name), tip)
        << Cell(QString::number(t.pages), static_cast<qulonglong>(t.pages), tip)
        << Cell(QString::fromStdString(t.megabytes),
                static_cast<double>(t.pages) * page_size / 1048576.0, tip)
        << Cell(QString::fromStdString(t.percent_of_file), percent(t.pages), tip)
        << Cell(QString::number(t.data_pages), static_cast<qulonglong>(t.data_pages), tip)
        << Cell(t.average_fill ? QStringLiteral("%1%").arg(*t.average_fill) : tr("unknown"),
                t.average_fill ? static_cast<double>(*t.average_fill) : -1.0, tip);
    row.front()->setData(t.id, kRelationRole);
    for (const IndexReport& i : t.indexes) {
      const QString index_tip = Tip(IndexBlockText(i));
      QList<QStandardItem*> child;
      child << Cell(QString::fromStdString(i.name), QString::fromStdString(i.name), index_tip)
            << Cell(QString::number(i.pages), static_cast<qulonglong>(i.pages), index_tip)
            << Cell(QString::fromStdString(i.megabytes),
                    static_cast<double>(i.pages) * page_size / 1048576.0, index_tip)
            << Cell(QString::fromStdString(TwoDecimals(percent(i.pages))), percent(i.pages),
                    index_tip)
            << Cell(QString(), 0, index_tip) << Cell(QString(), -1.0, index_tip);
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

QString TablesView::status() const {
  return status_->text();
}

QMimeData* TablesView::CopyData() const {
  auto* data = new QMimeData;
  data->setText(text_);
  data->setData(QStringLiteral("text/csv"), csv_.toUtf8());
  return data;
}

void TablesView::Copy() {
  if (text_.isEmpty()) return;
  QApplication::clipboard()->setMimeData(CopyData());
}

}  // namespace pagelore
