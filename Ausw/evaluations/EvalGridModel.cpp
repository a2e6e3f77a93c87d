/*
 * Puts readable texts on top of EvalTableModel. For the display and tooltip roles, data() reads
 * the raw value through ValueRole and passes it to fCellText, which chooses by the column's field:
 * a lookup in the access-mode or status map, the date text for Date_Time, or the plain value. All
 * other roles, and any header beyond the captions, go to the base model.
 */
#include "Ausw/evaluations/EvalGridModel.h"

#include "Ausw/evaluations/EvalText.h"

namespace kape::ausw {

EvalGridModel::EvalGridModel(EvalRecordSet &rs, QObject *parent) : EvalTableModel(rs, parent) {}

void EvalGridModel::uSetTexts(const QStringList &captions, const QMap<int, QString> &accessModes,
                              const QMap<int, QString> &statuses)
{
    m_captions = captions;
    m_accessModes = accessModes;
    m_statuses = statuses;
    // New texts change every header and every cell's text, so all of them are reported changed;
    // with no rows only the headers are.
    emit headerDataChanged(Qt::Horizontal, 0, kColumns - 1);
    if (rowCount() > 0)
        emit dataChanged(index(0, 0), index(rowCount() - 1, kColumns - 1));
}

QString EvalGridModel::fCellText(int column, const QVariant &stored) const
{
    if (stored.isNull())
        return QString();
    const EvalField f = columnField(column);
    // Only AccessMode and Status columns have a lookup map; every other field gets nullptr here.
    const QMap<int, QString> *texts = f == EvalField::AccessMode ? &m_accessModes
                                      : f == EvalField::Status   ? &m_statuses
                                                                 : nullptr;
    if (texts) {
        bool ok = false;
        const int v = stored.toInt(&ok);
        // A value that is not a number, or has no entry in the map, shows its stored text, e.g.
        // status 16 shows "16".
        if (ok && texts->contains(v))
            return texts->value(v);
        return stored.toString();
    }
    if (f == EvalField::Date_Time)
        return fEvalDateText(stored);
    return stored.toString();
}

QVariant EvalGridModel::data(const QModelIndex &index, int role) const
{
    if (role == Qt::DisplayRole || role == Qt::ToolTipRole) {
        const QVariant v = EvalTableModel::data(index, ValueRole);
        // An invalid value from the base model gives no display at all rather than an empty text.
        if (!v.isValid())
            return {};
        return fCellText(index.column(), v);
    }
    return EvalTableModel::data(index, role);
}

QVariant EvalGridModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < m_captions.size())
        return m_captions.at(section);
    return EvalTableModel::headerData(section, orientation, role);
}

} // namespace kape::ausw
