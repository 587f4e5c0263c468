# Reference fitted values and residuals of the panel least-squares models, from lm on plm's
# Grunfeld, EmplUK and Produc data and the 110-period fixture (periods110.csv):
#   fe:     one-way fixed effects, lm(y ~ x + factor(group)): b'x + a(i);
#   twoway: group and period effects, lm(y ~ x + factor(group) + factor(period)) (EmplUK is
#           unbalanced; the 110 periods take the double-demeaning form);
#   pooled: lm(y ~ x).
# Writes panel_fit_reference.txt ("key v1 v2 ..." lines, rows in file order).
# Run: Rscript make_panel_fit_oracle.R (from this folder).
out <- c(sprintf("# R %s.%s ; %s", R.version$major, R.version$minor, date()))
put <- function(key, v) out <<- c(out, paste(key, paste(sprintf("%.17g", v), collapse = " ")))
fits <- function(tag, m) {
  put(paste0(tag, ".fit"), fitted(m))
  put(paste0(tag, ".res"), residuals(m))
}
g <- read.csv("grunfeld.csv")
fits("grunfeld.fe", lm(inv ~ value + capital + factor(firm), data = g))
fits("grunfeld.pooled", lm(inv ~ value + capital, data = g))
e <- read.csv("emplUK.csv")
fits("empluk.twoway", lm(emp ~ wage + capital + factor(firm) + factor(year), data = e))
p <- read.csv("produc.csv")
fits("produc.twoway", lm(lgsp ~ lpcap + lpc + lemp + unemp + factor(state) + factor(year),
                         data = p))
q <- read.csv("periods110.csv")
fits("periods110.twoway", lm(y ~ x1 + x2 + factor(id) + factor(t), data = q))
writeLines(out, "panel_fit_reference.txt")
