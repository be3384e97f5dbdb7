#include "convert/output_form.h"

namespace quorvel {

OutputForm OutputFormOf(const TConvertOptions& options) {
  OutputForm form;
  form.From = options.CodePage;
  if (options.ConvertType == TConvertType::ctMbox) {
    form.To = CodePageId::Utf8;
    form.Validate = true;
    form.LineEnd = "\n";
    return form;
  }
  form.To = options.OutputEncoding.value_or(options.CodePage);
  // The log's own code page asked for by name is the default: the bytes go as they are.
  form.ReportReplaced = form.To != form.From;
  return form;
}

}  // namespace quorvel
