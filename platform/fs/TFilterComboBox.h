#pragma once

#include "TCustomComboBox.h"

#include <QList>
#include <QString>

class TFileListBox;

// The file-type filter: entries built from "text|mask|text|mask..."; picking one hands its mask
// to the linked file list.
class TFilterComboBox : public TCustomComboBox
{
    Q_OBJECT

public:
    explicit TFilterComboBox(QWidget* parent = nullptr);

    void setFilter(const QString& filter);
    QString filter() const { return m_filter; }
    QString mask() const;

    void setFileList(TFileListBox* fileList);

private:
    QString m_filter;
    QList<QString> m_masks;
    TFileListBox* m_fileList = nullptr;
};
