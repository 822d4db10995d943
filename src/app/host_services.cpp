/*
 * Puts the program's questions to a person through one replaceable pointer: callers reach the
 * file, print and modal dialogs by Dialogs(), which gives the Qt ones unless others were
 * installed. Message boxes have their own sink, which counts the open ones so that other code can
 * ask. Pointer and count are plain globals without a lock, meant for the GUI thread.
 */
#include "app/host_services.h"

#include <QDialog>
#include <QFileDialog>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>

namespace {
CQtDialogs g_qtDialogs;
IDialogs* g_dialogs = &g_qtDialogs;
int g_nBoxesShowing = 0;
}  // namespace

IDialogs& Dialogs() { return *g_dialogs; }

// The pointer is stored, not owned: the installed object must live until another replaces it.
// Passing the returned pointer back restores the earlier state.
IDialogs* SetDialogs(IDialogs* dialogs)
{
    IDialogs* previous = g_dialogs;
    g_dialogs = dialogs ? dialogs : &g_qtDialogs;
    return previous;
}

QString QtFileFilter(const QString& filter)
{
    const QStringList parts = filter.split('|');
    QStringList entries;
    // Takes name and pattern in pairs up to the first empty name: "Video|*.avi;*.y4m||" becomes
    // "Video (*.avi *.y4m)". A last name without a pattern is dropped.
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        if (parts[i].isEmpty()) break;
        QString pattern = parts[i + 1];
        pattern.replace(';', ' ');
        // Qt reads the patterns from the parentheses; a name that already shows them keeps its text.
        const QString shown = "(" + pattern + ")";
        entries << (parts[i].contains(shown) ? parts[i] : parts[i].trimmed() + " " + shown);
    }
    return entries.join(";;");
}

QStringList CQtDialogs::GetOpenFileNames(const QString& filter)
{
    return QFileDialog::getOpenFileNames(nullptr, QString(), QString(), QtFileFilter(filter));
}

QString CQtDialogs::GetSaveFileName(const QString& directory, const QString& fileName, const QString& filter,
                                    const QString& defaultSuffix)
{
    QFileDialog dialog(nullptr, QString(), directory, QtFileFilter(filter));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setDefaultSuffix(defaultSuffix);
    dialog.selectFile(fileName);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return QString();
    return dialog.selectedFiles().first();
}

int CQtDialogs::RunModal(QDialog& dialog) { return dialog.exec(); }

bool CQtDialogs::RunPrintDialog(QPrinter& printer)
{
    QPrintDialog dialog(&printer);
    return dialog.exec() == QDialog::Accepted;
}

void CQtDialogs::RunPrintPreview(QPrinter& printer, const std::function<void(QPrinter*)>& paint)
{
    QPrintPreviewDialog dialog(&printer);
    // Capturing paint by reference holds because exec returns before this function does.
    QObject::connect(&dialog, &QPrintPreviewDialog::paintRequested, [&](QPrinter* p) { paint(p); });
    dialog.exec();
}

void CQtMessageSink::Show(const std::string& caption, const std::string& text, MessageIcon icon)
{
    QMessageBox::Icon qtIcon = QMessageBox::NoIcon;
    switch (icon) {
    case MessageIcon::Error: qtIcon = QMessageBox::Critical; break;
    case MessageIcon::Warning: qtIcon = QMessageBox::Warning; break;
    case MessageIcon::Information: qtIcon = QMessageBox::Information; break;
    case MessageIcon::None: break;
    }
    QMessageBox box(qtIcon, QString::fromStdString(caption), QString::fromStdString(text), QMessageBox::Ok);
    box.setWindowModality(Qt::ApplicationModal);
    // A count and not a flag: a second box can open from the first one's event loop, and IsShowing
    // has to stay true until both are closed.
    ++g_nBoxesShowing;
    box.exec();
    --g_nBoxesShowing;
}

bool CQtMessageSink::IsShowing() { return g_nBoxesShowing > 0; }
