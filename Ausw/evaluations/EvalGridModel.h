// The evaluation grid's model: the record set's rows as the user reads them.
//
// On top of EvalTableModel (which reads only the rows the grid paints) it
// gives the column captions, shows the value texts of AccessMode (0 start or
// stop, 1 code, 2 card, 4 fingerprint) and Status (1, 2, 4, 8) in place of
// the stored numbers, writes Date_Time in the program language's form
// (EvalText.h), and offers the same text as the cell's tip.  A stored value
// without a text (an empty status, another access mode) shows unchanged.
// The texts are given once (uSetTexts), when the grid's columns are built.
#pragma once

#include "Ausw/evaluations/EvalTableModel.h"

#include <QMap>
#include <QStringList>

namespace kape::ausw {

class EvalGridModel : public EvalTableModel {
    Q_OBJECT
public:
    explicit EvalGridModel(EvalRecordSet &rs, QObject *parent = nullptr);

    // captions: the seven column heads in column order; accessModes and
    // statuses: stored value -> text.
    void uSetTexts(const QStringList &captions, const QMap<int, QString> &accessModes,
                   const QMap<int, QString> &statuses);

    // The text a column shows for a stored value.
    QString fCellText(int column, const QVariant &stored) const;

    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    QStringList m_captions;
    QMap<int, QString> m_accessModes;
    QMap<int, QString> m_statuses;
};

} // namespace kape::ausw
