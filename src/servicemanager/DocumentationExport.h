#pragma once
// The HTML documentation export of the service manager: one page documenting every application of a
// service tree by its recorded samples. No widgets; UI thread only. The window keeps one instance so
// that the location line survives from one export to the next.
#include <QModelIndex>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

#include <functional>

class QDateTime;
class ServiceTree;

class DocumentationExport
{
public:
    DocumentationExport();
    DocumentationExport(const DocumentationExport &) = delete;
    DocumentationExport &operator=(const DocumentationExport &) = delete;

    // Called first; false with *error set ends the export before anything is written. Default: nothing.
    std::function<bool(QString *error)> removeSimilarGeneratedSamples;
    // true before the page is built, false after it in every case (the window reloads its grids then).
    std::function<void(bool exporting)> exportFlag;
    // Where a sample that does not parse is traced; default ZenqDS.
    std::function<void(const QString &line)> trace;

    // Called after each node of the services walk with the nodes done of all nodes walked; only during
    // the call it is given to.
    using Progress = std::function<void(int done, int total)>;

    enum class [[nodiscard]] Result { Written, Failed, SamplesUnavailable };
    // Builds the page and writes it to `fileName`, or to a new temporary ".html" file when it is empty
    // (UTF-8 with byte-order mark, CR LF). Written: *writtenFile names it. Failed: *error says why.
    // SamplesUnavailable: the samples table could not be read; nothing written and nothing to show.
    [[nodiscard]] Result Export(const ServiceTree &tree, const QSqlDatabase &database, QString *writtenFile,
                                QString *error, const QString &fileName = {}, const Progress &progress = {});

    // The page's lines; false when the style sheet cannot be read (*error) or the samples cannot
    // (*samplesUnavailable set, *error holds the database's text).
    [[nodiscard]] bool buildDocument(const ServiceTree &tree, const QSqlDatabase &database, QStringList &document,
                                     QString *error, bool *samplesUnavailable = nullptr, const Progress &progress = {});

    // "yyyy-M-dd/hh:mm:ss" of the time, as in the page's title.
    static QString exportDate(const QDateTime &time);
    // Whether the node or an ancestor below the invisible root is named "ZenqSystem" (case ignored).
    static bool IsUnderSystemFolder(const ServiceTree &tree, const QModelIndex &node);
    // The node's path from the top-level node, names joined with ".", empty and blank names left out.
    static QString nodePath(const ServiceTree &tree, const QModelIndex &node);
    // Appends the overview entry of an application node; nothing for a folder.
    static void WriteOverviewEntry(const ServiceTree &tree, const QModelIndex &node, QStringList &document);
    // A folder sets the location line; an application appends its section. False with *error when its
    // samples cannot be read.
    [[nodiscard]] bool WriteServiceSection(const ServiceTree &tree, const QModelIndex &node,
                                           const QSqlDatabase &database, QStringList &document, QString *error);
    // The XML as HTML text for a sample box, or the error text (and two trace lines) when it does not parse.
    QString SampleToHtml(const QString &title, const QString &xml) const;

    const QString &locationLine() const { return m_locationLine; }

private:
    QString m_locationLine;
};
