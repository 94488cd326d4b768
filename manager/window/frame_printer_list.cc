#include "manager/window/frame_printer_list.h"

namespace manager {

long FindPrinterRow(const QueuesListCtrl& list, const std::wstring& name) {
  // Two printers may differ only in case.
  for (long row = 0; row < list.GetItemCount(); ++row) {
    if (list.GetItemText(row).ToStdWstring() == name) return row;
  }
  return -1;
}

FramePrinterListView::FramePrinterListView(std::function<ManagerFrame*()> frame,
                                           std::function<void()> selection_changed)
    : frame_(std::move(frame)), selection_changed_(std::move(selection_changed)) {}

QueuesListCtrl* FramePrinterListView::List() const {
  ManagerFrame* frame = frame_();
  return frame ? frame->PrinterList() : nullptr;
}

std::wstring FramePrinterListView::GetSelectedPrinter() {
  QueuesListCtrl* list = List();
  if (list == nullptr) return {};
  const long row = list->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED);
  return row < 0 ? std::wstring() : list->GetItemText(row).ToStdWstring();
}

void FramePrinterListView::RefreshAndSelectPrinter(const std::wstring& name) {
  QueuesListCtrl* list = List();
  if (list == nullptr) return;
  list->Initialise();
  const long row = FindPrinterRow(*list, name);
  if (row >= 0) {
    constexpr long kState = wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED;
    list->SetItemState(row, kState, kState);
    list->EnsureVisible(row);
  }
  selection_changed_();
}

void FramePrinterListView::DeletePrinterRow(const std::wstring& name) {
  QueuesListCtrl* list = List();
  if (list == nullptr) return;
  const long row = FindPrinterRow(*list, name);
  if (row >= 0) list->DeleteItem(row);
  selection_changed_();
}

void FramePrinterListView::EnableAndFocusFrame() {
  if (ManagerFrame* frame = frame_()) {
    frame->Enable(true);
    frame->SetFocus();
  }
}

WindowHandle FramePrinterListView::FrameHandle() { return static_cast<wxWindow*>(frame_()); }

int FramePrinterListView::PrinterRowCount() {
  QueuesListCtrl* list = List();
  return list == nullptr ? 0 : list->GetItemCount();
}

void FramePrinterListView::RebuildPrinterList() {
  if (QueuesListCtrl* list = List()) list->Initialise();
}

void FramePrinterListView::InsertPrinterRow(const std::wstring& name) {
  if (QueuesListCtrl* list = List()) list->InsertItem(0, name, 0);
}

}  // namespace manager
