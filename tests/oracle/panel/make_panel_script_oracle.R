# The numbers tests/scripts/panel_regression.expected shows, from R on the data the script
# reads: plm's Grunfeld, firms 1-4, years 1935-1939 (written as panel_script_data.txt).
# Run: Rscript make_panel_script_oracle.R (from this folder); compare with the .expected file.
suppressMessages(library(plm))
data("Grunfeld", package = "plm")
d <- subset(Grunfeld, firm <= 4 & year <= 1939)
write.table(d[, c("firm", "inv", "value", "capital")], "panel_script_data.txt",
            row.names = FALSE, col.names = FALSE)
pooled <- lm(inv ~ value + capital, data = d)
print(summary(pooled)$coefficients, digits = 10)
pd <- pdata.frame(d, index = c("firm", "year"))
print(plmtest(inv ~ value + capital, data = pd, type = "bp")$statistic, digits = 10)
w <- plm(inv ~ value + capital, data = pd, model = "within")
print(summary(w)$coefficients, digits = 10)
print(summary(fixef(w)), digits = 10)
print(anova(lm(inv ~ factor(firm), data = d)), digits = 10)
cat("e'e", sum(residuals(w)^2), "\n")

# The file opens with the line saying how it was made.
local({f <- "panel_script_data.txt"; h <- c("# made by tests/oracle/panel/make_panel_script_oracle.R with R 4.2.2 (packages plm)", "# The numbers tests/scripts/panel_regression.expected shows, from R on the data the script"); x <- readLines(f); if (!identical(x[seq_along(h)], h)) writeLines(c(h, x), f)})
