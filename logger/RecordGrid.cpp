/*
 * Sets up a table view as a read-only grid that selects one whole row at a time, with 20-pixel
 * rows, and gives it a new read-only record-set model owned by owner.
 */
#include "logger/RecordGrid.h"

#include "platform/db/RecordSetModel.h"

#include <QAbstractItemView>
#include <QHeaderView>
#include <QTableView>

kape::db::RecordSetModel *setUpRecordGrid(QTableView *grd, QObject *owner)
{
    grd->setSelectionBehavior(QAbstractItemView::SelectRows);
    grd->setSelectionMode(QAbstractItemView::SingleSelection);
    grd->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grd->verticalHeader()->setDefaultSectionSize(20);
    auto *model = new kape::db::RecordSetModel(owner);
    model->setReadOnly(true);
    grd->setModel(model);
    return model;
}
