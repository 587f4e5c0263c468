# Reference values for the model-list tests: SORT of mtcars by wt, EXPAND(cyl) and #cyl*wt in
# a regression, and GMN(value) (the firm means of value) in a regression on plm's Grunfeld.
# Run from this folder: Rscript make_model_lists_oracle.R
# (writes model_lists_reference.txt, mtcars_sorted_by_wt.csv and grunfeld.csv).
# mtcars is read from the committed fixture ../numerics/mtcars.csv.
options(digits = 17)
out <- file("model_lists_reference.txt", "w")
put <- function(key, v) writeLines(paste(key, paste(sprintf("%.17g", v), collapse = " ")), out)
writeLines(paste("# R", R.version$major, R.version$minor, "lm; plm", packageVersion("plm"), ";",
                 date()), out)

mt <- read.csv("../numerics/mtcars.csv", row.names = 1)
# SORT;Lhs=wt;Rhs=mpg,hp$: the rows of mtcars in the order of wt (ties in any order).
asc <- mt[order(mt$wt), c("wt", "mpg", "hp")]
desc <- mt[order(-mt$wt), c("wt", "mpg", "hp")]
write.csv(data.frame(asc_wt = asc$wt, asc_mpg = asc$mpg, asc_hp = asc$hp,
                     desc_wt = desc$wt, desc_mpg = desc$mpg, desc_hp = desc$hp),
          "mtcars_sorted_by_wt.csv", row.names = TRUE)

# REGRESS;Lhs=mpg;Rhs=one,wt,EXPAND(cyl)$: dummies for cyl 6 and 8, cyl 4 the base.
f1 <- lm(mpg ~ wt + factor(cyl), data = mt)
put("expand.b", coef(f1))
put("expand.se", summary(f1)$coefficients[, 2])
put("expand.r2", summary(f1)$r.squared)
# REGRESS;Lhs=mpg;Rhs=one,wt,#cyl*wt$: the dummies of cyl 6 and 8 times wt.
f2 <- lm(mpg ~ wt + I((cyl == 6) * wt) + I((cyl == 8) * wt), data = mt)
put("hashwt.b", coef(f2))
put("hashwt.se", summary(f2)$coefficients[, 2])
put("hashwt.r2", summary(f2)$r.squared)

# GMN(value): the mean of value within each firm, on every row of the firm.
library(plm)
data("Grunfeld", package = "plm")
g <- Grunfeld[order(Grunfeld$firm, Grunfeld$year), c("firm", "year", "inv", "value", "capital")]
write.csv(g, "grunfeld.csv", row.names = TRUE)
g$gmn <- ave(g$value, g$firm)
f3 <- lm(inv ~ value + gmn, data = g)
put("gmn.b", coef(f3))
put("gmn.se", summary(f3)$coefficients[, 2])
put("gmn.r2", summary(f3)$r.squared)
close(out)

# The script test tests/scripts/model_lists.tbk: twelve rows read in-stream, sorted by x, and
# the regressions on EXPAND(g) and #g*x.
set.seed(31)
s <- data.frame(y = 0, x = round(runif(12, 0, 10), 2), g = rep(1:3, 4))
s$y <- round(1 + 0.5 * s$x + c(0, 1.5, -2)[s$g] + rnorm(12, 0, 0.7), 2)
writeLines(sprintf("%g %g %g", s$y, s$x, s$g), "model_lists_script_data.txt")
out <- file("model_lists_script_reference.txt", "w")
put <- function(key, v) writeLines(paste(key, paste(sprintf("%.17g", v), collapse = " ")), out)
f4 <- lm(y ~ x + factor(g), data = s)
put("script.expand.b", coef(f4))
put("script.expand.se", summary(f4)$coefficients[, 2])
put("script.expand.r2", summary(f4)$r.squared)
put("script.expand.s", summary(f4)$sigma)
f5 <- lm(y ~ x + I((g == 2) * x) + I((g == 3) * x), data = s)
put("script.hash.b", coef(f5))
put("script.hash.se", summary(f5)$coefficients[, 2])
put("script.hash.r2", summary(f5)$r.squared)
put("script.hash.s", summary(f5)$sigma)
f6 <- lm(y ~ x, data = s)
put("script.plain.b", coef(f6))
put("script.plain.se", summary(f6)$coefficients[, 2])
put("script.plain.r2", summary(f6)$r.squared)
put("script.sorted.x", sort(s$x))
put("script.sorted.y", s$y[order(s$x)])
close(out)

# The file opens with the line saying how it was made.
local({f <- "model_lists_script_data.txt"; h <- c("# made by tests/oracle/estimation/make_model_lists_oracle.R with R 4.2.2 (packages plm)", "# Reference values for the model-list tests: SORT of mtcars by wt, EXPAND(cyl) and #cyl*wt in"); x <- readLines(f); if (!identical(x[seq_along(h)], h)) writeLines(c(h, x), f)})
