// The desktop application's eight document templates: the string resource of each (its
// fields name the document for New and give the file filter), the classes of its document,
// frame and view, and the order in which they are registered (which orders the New dialog's
// list and decides which template a file goes to). Also the base classes of the document and
// view classes, so that a search for a class finds the classes derived from it.
#pragma once

#include <span>
#include <string_view>

namespace tbk::res {

inline constexpr int kTemplateCommandFiles = 129;
inline constexpr int kTemplateProject = 131;
inline constexpr int kTemplateDataEditor = 133;
inline constexpr int kTemplateProcedure = 134;
inline constexpr int kTemplateCalculator = 135;
inline constexpr int kTemplateOutput = 136;
inline constexpr int kTemplateMatrix = 137;
inline constexpr int kTemplatePlot = 140;

struct DocumentTemplateDefinition {
  int resource;
  std::string_view document_class;
  std::string_view frame_class;
  std::string_view view_class;
  // What a user of this version is told it cannot open yet ("%s is not available in this
  // version."); empty when the template opens its documents.
  std::string_view stand_in;
  // What its files are called when one cannot be opened yet ("Opening the command file X").
  std::string_view file_kind = {};
};

// In the order they are registered.
inline constexpr DocumentTemplateDefinition kDocumentTemplates[] = {
    {kTemplateCommandFiles, "CEditorDocument", "CEditorWnd", "CEditorView", "The command editor",
     "command file"},
    {kTemplateProject, "CProjectDoc", "CProjectWnd", "CProjectView", "The project window"},
    {kTemplateDataEditor, "CDataEditorDoc", "CDataEditorWnd", "CDataEditorView", ""},
    {kTemplateCalculator, "CEditorDocument", "CCalculatorWnd", "COutputEditorView",
     "The calculator"},
    {kTemplateProcedure, "CProcedureDocument", "CProcedureWnd", "CProcedureView", ""},
    {kTemplatePlot, "CPlotDoc", "CMDIChildWnd", "CPlotView", "The plot window", "plot file"},
    {kTemplateMatrix, "CMatrixDoc", "CMatrixWnd", "CMatrixView", "The matrix window"},
    {kTemplateOutput, "COutputEditorDocument", "COutputEditorWnd", "COutputEditorView", ""},
};

// The definition of the template of a string resource (the command files' when unknown).
constexpr const DocumentTemplateDefinition& FindDocumentTemplate(int resource) {
  for (const DocumentTemplateDefinition& d : kDocumentTemplates)
    if (d.resource == resource) return d;
  return kDocumentTemplates[0];
}

// A document or view class and the class it derives from ("" for none of ours).
struct ClassBase {
  std::string_view name;
  std::string_view base;
};

inline constexpr ClassBase kDocumentClassBases[] = {
    {"COutputEditorDocument", "CEditorDocument"},
    {"CProcedureDocument", "CEditorDocument"},
    {"CEditorView", "CMyEditView"},
    {"COutputEditorView", "CMyEditView"},
    {"CProcedureView", "CEditorView"},
};

// true when class_name is base_name or derives from it.
constexpr bool IsKindOfClass(std::string_view class_name, std::string_view base_name) {
  while (!class_name.empty()) {
    if (class_name == base_name) return true;
    std::string_view next;
    for (const ClassBase& c : kDocumentClassBases)
      if (c.name == class_name) next = c.base;
    class_name = next;
  }
  return false;
}

}  // namespace tbk::res
