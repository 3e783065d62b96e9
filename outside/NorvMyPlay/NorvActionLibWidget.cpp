/*
 * Shows the action files of one folder and turns clicks into calls on the library, which works on
 * the disk, and on the shared session, which sends. A refresh only asks for a listing: its answer
 * arrives by signal, replaces the old rows and is shown in batches driven by a timer. Digests come
 * later and are matched by file name, either to a row or to an entry still waiting for its batch.
 * The end of a listing, a selection, a link change and a busy change all lead to updateButtons.
 */
#include "NorvActionLibWidget.h"

#include "NorvActionLibrary.h"
#include "NorvPanelSettings.h"
#include "NorvPanelStyle.h"
#include "NorvTransferSession.h"
#include "RobotLink.h"
#include "TavrelCommon.h"

#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {
const int kRowsPerTurn = 100;
}

NorvActionLibWidget::NorvActionLibWidget(QWidget* parent)
    : QWidget(parent)
    , m_pLibrary(new NorvActionLibrary(NorvPanelSettings::actionLibraryFolder()))
    , m_pSession(NorvTransferSession::shared())
{
    QVBoxLayout* pLayout = NorvPanelStyle::setUpPanel(this, QStringLiteral("NorvActionLibWidget"), QSize(400, 530));

    auto* pTitle = new QLabel(tr("动作库"), this);
    pTitle->setObjectName(QStringLiteral("labelPanelTitle"));
    pLayout->addWidget(pTitle);

    auto* pFolderRow = new QHBoxLayout;
    m_pFolderLabel = new QLabel(this);
    m_pFolderLabel->setObjectName(QStringLiteral("labelLibraryFolder"));
    m_pFolderLabel->setMinimumWidth(10);
    // With the horizontal hint ignored, a long path cannot widen the panel, and setting a new text
    // does not change the width it was cut to.
    m_pFolderLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_pFolderLabel->installEventFilter(this);
    auto* pFolderButton = new QPushButton(tr("更改目录…"), this);
    pFolderButton->setObjectName(QStringLiteral("pBChooseFolder"));
    pFolderButton->setToolTip(tr("选择动作库所在的目录；下次启动时记住"));
    pFolderRow->addWidget(m_pFolderLabel, 1);
    pFolderRow->addWidget(pFolderButton);
    pLayout->addLayout(pFolderRow);

    m_pList = new QTreeWidget(this);
    m_pList->setObjectName(QStringLiteral("treeActions"));
    // Named in its own right: Qt 6 names a tree by nothing of its own.
    m_pList->setAccessibleName(tr("动作文件列表"));
    m_pList->setColumnCount(ColCount);
    m_pList->setHeaderLabels({tr("名称"), tr("大小"), tr("日期时间"), tr("MD5")});
    m_pList->setRootIsDecorated(false);
    m_pList->setUniformRowHeights(true);
    m_pList->setAlternatingRowColors(true);
    m_pList->setSelectionMode(QAbstractItemView::SingleSelection);
    m_pList->setTextElideMode(Qt::ElideMiddle);
    // Every column in view: the name gives way (elided in its middle), the
    // digest keeps room for both of its ends, enough to compare by eye.
    m_pList->header()->setStretchLastSection(false);
    m_pList->header()->setSectionResizeMode(ColName, QHeaderView::Stretch);
    m_pList->header()->setSectionResizeMode(ColMd5, QHeaderView::Fixed);
    // The width follows the font: thirteen sample characters, six from either end around the
    // ellipsis, plus 12 pixels of room.
    m_pList->header()->resizeSection(ColMd5,
                                     m_pList->fontMetrics().horizontalAdvance(QStringLiteral("012345…ABCDEF")) + 12);
    m_pList->header()->setSectionResizeMode(ColSize, QHeaderView::ResizeToContents);
    m_pList->header()->setSectionResizeMode(ColDate, QHeaderView::ResizeToContents);
    // Fitted to the rows in view: measuring a thousand rows after each
    // listing would hold the window up.
    m_pList->header()->setResizeContentsPrecision(0);
    pLayout->addWidget(m_pList, 1);

    m_pDetail = new QLabel(this);
    m_pDetail->setObjectName(QStringLiteral("labelActionDetail"));
    m_pDetail->setTextInteractionFlags(Qt::TextSelectableByMouse);
    pLayout->addWidget(m_pDetail);

    auto* pButtons = new QHBoxLayout;
    m_pAddButton = new QPushButton(tr("添加…"), this);
    m_pAddButton->setObjectName(QStringLiteral("pBAddAction"));
    m_pAddButton->setToolTip(tr("把磁盘上的动作文件复制到动作库目录"));
    m_pRemoveButton = new QPushButton(tr("删除"), this);
    m_pRemoveButton->setToolTip(tr("从磁盘删除所选文件"));
    m_pRemoveButton->setObjectName(QStringLiteral("pBRemoveAction"));
    auto* pRefreshButton = new QPushButton(tr("刷新"), this);
    pRefreshButton->setObjectName(QStringLiteral("pBRefreshActions"));
    pRefreshButton->setToolTip(tr("重新读取动作库目录中的文件"));
    m_pSendButton = new QPushButton(tr("发送到机器人"), this);
    m_pSendButton->setObjectName(QStringLiteral("pBSendAction"));
    m_pSendButton->setToolTip(tr("把所选动作文件发送给机器人，用演出控制里的命令号"));
    m_pSendButton->setProperty("primary", true);
    pButtons->addWidget(m_pAddButton);
    pButtons->addWidget(m_pRemoveButton);
    pButtons->addWidget(pRefreshButton);
    pButtons->addStretch(1);
    pButtons->addWidget(m_pSendButton);
    pLayout->addLayout(pButtons);

    m_pCmdIdLabel = new QLabel(this);
    m_pCmdIdLabel->setObjectName(QStringLiteral("labelLibraryCmdId"));
    m_pCmdIdLabel->setWordWrap(true);
    pLayout->addWidget(m_pCmdIdLabel);

    m_pMessage = new QLabel(this);
    m_pMessage->setObjectName(QStringLiteral("labelLibraryMessage"));
    m_pMessage->setWordWrap(true);
    m_pMessage->hide();
    pLayout->addWidget(m_pMessage);

    connect(pFolderButton, &QPushButton::clicked, this, &NorvActionLibWidget::onChooseFolder);
    connect(m_pAddButton, &QPushButton::clicked, this, &NorvActionLibWidget::onAddClicked);
    connect(m_pRemoveButton, &QPushButton::clicked, this, &NorvActionLibWidget::removeSelected);
    connect(pRefreshButton, &QPushButton::clicked, this, &NorvActionLibWidget::refresh);
    connect(m_pSendButton, &QPushButton::clicked, this, &NorvActionLibWidget::sendSelectedToRobot);
    connect(m_pList, &QTreeWidget::itemSelectionChanged, this, &NorvActionLibWidget::onSelectionChanged);
    connect(m_pSession.get(), &NorvTransferSession::sigBusyChanged, this, &NorvActionLibWidget::updateButtons);
    connect(m_pSession.get(), &NorvTransferSession::sigFileOptionsChanged, this,
            &NorvActionLibWidget::updateCmdIdText);
    connect(m_pSession->link(), &RobotLink::sigLinkState, this, &NorvActionLibWidget::setLinkOpen);
    // The signal tells only of later changes, so the present state is read once; the buttons take
    // it up when the first listing ends in onSelectionChanged.
    m_bLinkOpen = m_pSession->link()->isConnected();
    updateCmdIdText();

    m_pRefreshTimer = new QTimer(this);
    m_pRefreshTimer->setSingleShot(true);
    m_pRefreshTimer->setInterval(200);
    // Starting a running timer begins its 200 ms anew: changes at 0, 100 and 150 ms give one
    // listing at about 350 ms.
    connect(m_pLibrary.get(), &NorvActionLibrary::sigChanged, m_pRefreshTimer, QOverload<>::of(&QTimer::start));
    connect(m_pLibrary.get(), &NorvActionLibrary::sigListed, this, &NorvActionLibWidget::onListed);
    connect(m_pLibrary.get(), &NorvActionLibrary::sigDigestReady, this, &NorvActionLibWidget::onDigestReady);
    connect(m_pRefreshTimer, &QTimer::timeout, this, &NorvActionLibWidget::refresh);
    // No interval is set, so this repeating timer has 0 ms and fires whenever the event loop has
    // dealt with its other events, until showSomeRows stops it.
    m_pRowTimer = new QTimer(this);
    connect(m_pRowTimer, &QTimer::timeout, this, &NorvActionLibWidget::showSomeRows);

    QString strError;
    if (!m_pLibrary->ensureFolder(&strError))
        showMessage(strError, true);
    refresh();
}

NorvActionLibWidget::~NorvActionLibWidget()
{
    // Cut by hand because QObject's own cleanup runs only after this class's members are gone; a
    // signal sent in between would reach a half-destroyed panel.
    disconnect(m_pSession.get(), nullptr, this, nullptr);
    disconnect(m_pSession->link(), nullptr, this, nullptr);
}

QString NorvActionLibWidget::libraryFolder() const
{
    return m_pLibrary->folder();
}

bool NorvActionLibWidget::setLibraryFolder(const QString& strFolder)
{
    QString strError;
    if (!m_pLibrary->setFolder(strFolder, &strError)) {
        showMessage(strError, true);
        return false;
    }
    NorvPanelSettings::setActionLibraryFolder(m_pLibrary->folder());
    showMessage(QString(), false);
    // The old folder's rows go at once; the new folder's follow.
    onListed({});
    // The list is empty by now, so the next onListed finds no selected name, and a file of the
    // same name in the new folder is not selected by accident.
    refresh();
    return true;
}

// One file's failure does not stop the rest: of three files with one refused, two are copied, one
// reason is shown and the result is false. An empty list counts as success.
bool NorvActionLibWidget::addFiles(const QStringList& paths)
{
    QStringList errors;
    for (const QString& strPath : paths) {
        QString strError;
        if (!m_pLibrary->addFile(strPath, &strError))
            errors << strError;
    }
    refresh();
    showMessage(errors.join(QLatin1Char('\n')), !errors.isEmpty());
    return errors.isEmpty();
}

bool NorvActionLibWidget::removeSelected()
{
    const QString strName = selectedName();
    if (strName.isEmpty())
        return false;
    // The box runs an event loop of its own, in which a new listing may delete the rows; the name
    // was copied beforehand, so no item pointer is held across it. No is the default, so Enter
    // alone does not delete.
    const auto answer = QMessageBox::question(this, tr("删除动作"),
                                              tr("从磁盘删除文件“%1”？删除后无法恢复。").arg(strName),
                                              QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (answer != QMessageBox::Yes)
        return false;
    QString strError;
    const bool bRemoved = m_pLibrary->removeFile(strName, &strError);
    showMessage(strError, !bRemoved);
    refresh();
    return bRemoved;
}

// True means only that the session began the send; the outcome is not seen here. The link is
// tested again because callers other than the button can get here.
bool NorvActionLibWidget::sendSelectedToRobot()
{
    const QString strName = selectedName();
    if (strName.isEmpty() || !m_bLinkOpen)
        return false;
    QString strError;
    const bool bStarted = m_pSession->sendFile(QDir(m_pLibrary->folder()).filePath(strName), &strError);
    showMessage(strError, !bStarted);
    return bStarted;
}

void NorvActionLibWidget::refresh()
{
    m_pRefreshTimer->stop();  // this listing is the one a pending change asked for
    showFolder();
    m_pLibrary->list();
}

// A listing counts until its last batch is shown: with 100 of 250 rows in the tree this is still
// true, though the library has finished.
bool NorvActionLibWidget::isListing() const
{
    return m_pLibrary->isListing() || m_nNextUnshown < m_unshown.size();
}

void NorvActionLibWidget::showFolder()
{
    m_pFolderLabel->setToolTip(QDir::toNativeSeparators(m_pLibrary->folder()));
    m_pFolderLabel->setText(
        m_pFolderLabel->fontMetrics().elidedText(tr("目录：%1").arg(QDir::toNativeSeparators(m_pLibrary->folder())),
                                                 Qt::ElideMiddle, qMax(10, m_pFolderLabel->width())));
}

void NorvActionLibWidget::onListed(const QVector<NorvActionEntry>& entries)
{
    // The name is read before the clear below deletes the selected item. The row map holds bare
    // pointers to items the tree owns, so the two are emptied together and a later digest finds no
    // stale row.
    m_strReselect = selectedName();
    m_rows.clear();
    m_pList->clear();
    m_unshown = entries;
    m_nNextUnshown = 0;
    m_unshownIndex.clear();
    m_unshownIndex.reserve(entries.size());
    for (int i = 0; i < entries.size(); ++i)
        m_unshownIndex.insert(entries.at(i).strName, i);
    showSomeRows();
}

// Shows the next batch and decides whether another is due. For 250 entries the first call,
// straight from onListed, shows 0 to 99; the timer's two calls show 100 to 199 and 200 to 249, and
// the last stops the timer. An empty listing goes straight to the end.
void NorvActionLibWidget::showSomeRows()
{
    // Rows cost their texts (sizes, dates): a thousand of them are shown over
    // a few turns of the event loop, so that the window never waits.
    const int nEnd = qMin(m_nNextUnshown + kRowsPerTurn, m_unshown.size());
    QList<QTreeWidgetItem*> items;
    items.reserve(nEnd - m_nNextUnshown);
    QTreeWidgetItem* pReselect = nullptr;
    for (; m_nNextUnshown < nEnd; ++m_nNextUnshown) {
        const NorvActionEntry& entry = m_unshown.at(m_nNextUnshown);
        auto* pItem = new QTreeWidgetItem;
        pItem->setText(ColName, entry.strName);
        pItem->setToolTip(ColName, entry.strName);
        pItem->setTextAlignment(ColSize, Qt::AlignRight | Qt::AlignVCenter);
        showEntry(pItem, entry);
        m_rows.insert(entry.strName, pItem);
        items.append(pItem);
        if (entry.strName == m_strReselect)
            pReselect = pItem;
    }
    m_pList->addTopLevelItems(items);
    // An item outside a tree ignores setSelected, so the old selection is restored only once the
    // batch is in.
    if (pReselect)
        pReselect->setSelected(true);
    if (m_nNextUnshown < m_unshown.size()) {
        m_pRowTimer->start();
        return;
    }
    m_pRowTimer->stop();
    m_unshown.clear();
    m_unshownIndex.clear();
    m_nNextUnshown = 0;
    // Called even if no selection signal came: the selected file may have vanished, and the detail
    // line and buttons must match the new rows.
    onSelectionChanged();
}

// Fills the columns that may change, for a new row and again when its digest arrives. The name is
// left out, since rows are looked up by it.
void NorvActionLibWidget::showEntry(QTreeWidgetItem* pItem, const NorvActionEntry& entry)
{
    pItem->setText(ColSize, FormatByteSize(entry.nSize));
    const QDateTime modified = entry.modified.toLocalTime();
    pItem->setText(ColDate, modified.toString(QStringLiteral("yyyy-MM-dd hh:mm")));
    pItem->setToolTip(ColDate, modified.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")));
    if (!entry.strMd5.isEmpty())
        pItem->setText(ColMd5, entry.strMd5);
    else
        pItem->setText(ColMd5, entry.bPending ? tr("正在计算…") : tr("无法读取"));
    // The column elides the digest, so the tooltip carries it whole; without a digest it gives the
    // entry's error text.
    pItem->setToolTip(ColMd5, entry.strMd5.isEmpty() ? entry.strError : entry.strMd5);
}

void NorvActionLibWidget::onDigestReady(const NorvActionEntry& entry)
{
    QTreeWidgetItem* pItem = m_rows.value(entry.strName);
    if (!pItem) {
        // A file with no row may still wait for its batch: with 100 rows shown, a digest for entry
        // 150 replaces that entry and appears with its row. A name in neither place gives -1,
        // below any m_nNextUnshown, and is dropped.
        const int nIndex = m_unshownIndex.value(entry.strName, -1);
        if (nIndex >= m_nNextUnshown)
            m_unshown[nIndex] = entry;
        return;
    }
    showEntry(pItem, entry);
    // The detail line copies the digest column, so it is brought up to date when the selected
    // row's digest arrives.
    if (pItem->isSelected())
        onSelectionChanged();
}

bool NorvActionLibWidget::isLinkShownOpen() const
{
    return m_bLinkOpen;
}

QString NorvActionLibWidget::messageText() const
{
    // isVisible is false also while the panel itself is not on show, so a message set then reads
    // as empty until the panel appears.
    return m_pMessage->isVisible() ? m_pMessage->text() : QString();
}

void NorvActionLibWidget::updateCmdIdText()
{
    m_pCmdIdLabel->setText(tr("发送到机器人时使用命令号 %1（在演出控制中设置）").arg(m_pSession->fileCmdId()));
}

bool NorvActionLibWidget::eventFilter(QObject* pWatched, QEvent* pEvent)
{
    // The folder text is elided to the label's width, which is known only
    // once the panel is laid out.
    if (pWatched == m_pFolderLabel && pEvent->type() == QEvent::Resize)
        m_pFolderLabel->setText(
            m_pFolderLabel->fontMetrics().elidedText(tr("目录：%1").arg(QDir::toNativeSeparators(m_pLibrary->folder())),
                                                     Qt::ElideMiddle, m_pFolderLabel->width()));
    return QWidget::eventFilter(pWatched, pEvent);
}

void NorvActionLibWidget::onChooseFolder()
{
    const QString strFolder = QFileDialog::getExistingDirectory(this, tr("选择动作库目录"), m_pLibrary->folder());
    if (!strFolder.isEmpty())
        setLibraryFolder(strFolder);
}

void NorvActionLibWidget::onAddClicked()
{
    const QStringList paths = QFileDialog::getOpenFileNames(this, tr("添加动作文件"), QDir::homePath());
    if (!paths.isEmpty())
        addFiles(paths);
}

void NorvActionLibWidget::onSelectionChanged()
{
    const QList<QTreeWidgetItem*> selected = m_pList->selectedItems();
    m_pDetail->setText(selected.isEmpty() ? tr("未选择动作")
                                          : tr("MD5：%1").arg(selected.front()->text(ColMd5)));
    updateButtons();
}

void NorvActionLibWidget::setLinkOpen(bool bOpen)
{
    m_bLinkOpen = bOpen;
    updateButtons();
}

void NorvActionLibWidget::updateButtons()
{
    const bool bSelected = !m_pList->selectedItems().isEmpty();
    m_pRemoveButton->setEnabled(bSelected);
    m_pSendButton->setEnabled(bSelected && m_bLinkOpen && !m_pSession->isBusy());
}

// An empty text hides the label and so clears an older message; callers can hand on the error text
// without testing it.
void NorvActionLibWidget::showMessage(const QString& strText, bool bError)
{
    m_pMessage->setText(strText);
    m_pMessage->setVisible(!strText.isEmpty());
    m_pMessage->setStyleSheet(NorvPanelStyle::messageStyle(bError));
}

QString NorvActionLibWidget::selectedName() const
{
    // Eliding affects only the drawing; the column keeps the full name, fit for use as a file
    // name.
    const QList<QTreeWidgetItem*> selected = m_pList->selectedItems();
    return selected.isEmpty() ? QString() : selected.front()->text(ColName);
}
