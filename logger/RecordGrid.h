// The read-only grids of the logging program's forms: whole rows, one at a
// time, over a read-only record-set model.
#pragma once

class QObject;
class QTableView;
namespace kape::db {
class RecordSetModel;
}

// Sets grd up as such a grid and gives it a new read-only model owned by
// owner; returns that model.
kape::db::RecordSetModel *setUpRecordGrid(QTableView *grd, QObject *owner);
