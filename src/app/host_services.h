#pragma once
// What the desktop asks of a person: file dialogs, modal dialogs, printing,
// message boxes. Tests install their own answers instead of the real dialogs.
#include <QString>
#include <QStringList>
#include <functional>

#include "platform/messages.h"

class QDialog;
class QPrinter;
class QWidget;

class IDialogs {
public:
    virtual ~IDialogs() = default;
    // Open dialog allowing several files; filter as "name|pattern|...||".
    // Empty when cancelled.
    virtual QStringList GetOpenFileNames(const QString& filter) = 0;
    // Save dialog starting in directory with fileName proposed; the default
    // suffix is added to a name typed without one. Empty when cancelled.
    virtual QString GetSaveFileName(const QString& directory, const QString& fileName, const QString& filter,
                                    const QString& defaultSuffix) = 0;
    // Runs a modal dialog and gives its result (QDialog::Accepted or Rejected).
    virtual int RunModal(QDialog& dialog) = 0;
    // Print dialog; true when the user chose to print.
    virtual bool RunPrintDialog(QPrinter& printer) = 0;
    // Print preview, painting the pages with paint.
    virtual void RunPrintPreview(QPrinter& printer, const std::function<void(QPrinter*)>& paint) = 0;
};

// The dialogs in use; the real ones unless SetDialogs installed others.
IDialogs& Dialogs();
// Installs dialogs (null restores the real ones) and gives the previous ones.
IDialogs* SetDialogs(IDialogs* dialogs);

// "name|pattern|name|pattern||" as Qt's "name (pattern);;name (pattern)".
QString QtFileFilter(const QString& filter);

class CQtDialogs : public IDialogs {
public:
    QStringList GetOpenFileNames(const QString& filter) override;
    QString GetSaveFileName(const QString& directory, const QString& fileName, const QString& filter,
                            const QString& defaultSuffix) override;
    int RunModal(QDialog& dialog) override;
    bool RunPrintDialog(QPrinter& printer) override;
    void RunPrintPreview(QPrinter& printer, const std::function<void(QPrinter*)>& paint) override;
};

// Modal message boxes without owner window.
class CQtMessageSink : public IMessageSink {
public:
    void Show(const std::string& caption, const std::string& text, MessageIcon icon) override;
    // A box is open: its own event loop runs, and nothing may start or end a picture loop.
    static bool IsShowing();
};
