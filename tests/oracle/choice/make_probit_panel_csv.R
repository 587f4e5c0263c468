# Writes the generated panel of make_probit_panel_oracle.R (300 groups x 5; y, x1, x2) as a
# CSV file for the script test tests/scripts/probit_panel.tbk, from the values stored in
# probit_panel_reference.txt.
# Run: Rscript make_probit_panel_csv.R
ref <- readLines("probit_panel_reference.txt")
get <- function(k) {
  line <- grep(paste0("^", k, " "), ref, value = TRUE)
  as.numeric(strsplit(trimws(sub(paste0("^", k, " "), "", line)), " +")[[1]])
}
d <- data.frame(y = get("gen.y"), x1 = get("gen.x1"), x2 = get("gen.x2"))
write.csv(d, "probit_panel_generated.csv", row.names = FALSE, quote = FALSE)
