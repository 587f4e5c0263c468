# Reference values for DSTAT's box plot, SPLOT and the plot of several (X, Y) pairs
# (tests/engine/plotdata/series_plots_test.cpp, tests/engine/descriptive/box_plot_test.cpp,
# tests/scripts/boxplots.tbk).
# Run from this folder: Rscript make_plotdata_oracle.R
# Writes airquality.csv (Ozone, SolarR, Wind, Temp, Month; NA written as -999, the missing
# code), mtcars.csv, usjudge.csv (USJudgeRatings) and plotdata_reference.txt.
data(airquality)
data(mtcars)
data(USJudgeRatings)
out <- file("plotdata_reference.txt", "w")
writeLines(sprintf("# made by tests/oracle/plotdata/make_plotdata_oracle.R with %s",
                   R.version.string), out)
put <- function(key, v) writeLines(paste(key, paste(sprintf("%.17g", v), collapse = " ")), out)
puttext <- function(key, v) writeLines(paste(key, paste0("\"", v, "\"", collapse = " ")), out)

aq <- data.frame(Ozone = airquality$Ozone, SolarR = airquality$Solar.R,
                 Wind = airquality$Wind, Temp = airquality$Temp, Month = airquality$Month)
write.csv(aq, "airquality.csv", row.names = FALSE, na = "-999")
write.csv(mtcars, "mtcars.csv", row.names = FALSE)
write.csv(USJudgeRatings, "usjudge.csv", row.names = FALSE)

# Values as the engine keeps them for plots: single precision.
single <- function(x) readBin(writeBin(as.numeric(x), raw(), size = 4), "double",
                              n = length(x), size = 4)

# The box of a variable: its valid values sorted; the quartiles of the percentile rule
# (j = int(f m), at least 1; x(j+1) for odd m, (x(j) + x(j+1))/2 for even m); fences at the
# median -/+ 1.5 times the interquartile range; the whisker ends the smallest value above
# the lower fence and the largest below the upper fence.
box <- function(x) {
  x <- sort(single(x[!is.na(x)]))
  m <- length(x)
  central <- function(f) {
    k <- max(1L, as.integer(f * m))
    if (m %% 2 == 1) x[k + 1] else (x[k] + x[k + 1]) / 2
  }
  q1 <- central(0.25); med <- central(0.5); q3 <- central(0.75)
  reach <- 1.5 * (q3 - q1)
  c(m, min(x[x > med - reach]), q1, med, q3, max(x[x < med + reach]), x[1], x[m])
}
# DSTAT;Rhs=Ozone,Wind,Temp;BoxPlots$: count, lower end, Q1, median, Q3, upper end, min, max.
for (v in c("Ozone", "Wind", "Temp")) put(paste0("air.box.", v), box(aq[[v]]))
# DSTAT;Rhs=<the 12 columns of USJudgeRatings>;BoxPlots$ (names slanted from 11 boxes).
for (v in names(USJudgeRatings)) put(paste0("uj.box.", v), box(USJudgeRatings[[v]]))
# Outside points of Ozone (above the upper whisker end).
b <- box(aq$Ozone)
oz <- sort(single(aq$Ozone[!is.na(aq$Ozone)]))
put("air.outside.Ozone", oz[oz > b[6]])

# SPLOT on mtcars: the first seven of nine variables; mean and sd as (A9,F13.6); axis
# labels min, (min + max)/2, max by F12.2 with the blanks squeezed out.
sv <- c("mpg", "cyl", "disp", "hp", "drat", "wt", "qsec")
puttext("mtcars.splot.mean", sprintf("Mean    =%13.6f", sapply(mtcars[sv], mean)))
puttext("mtcars.splot.sd", sprintf("Std.Dev.=%13.6f", sapply(mtcars[sv], sd)))
lab <- function(x) sprintf("%.2f", c(min(x), (min(x) + max(x)) / 2, max(x)))
for (v in sv) puttext(paste0("mtcars.splot.axis.", v), lab(mtcars[[v]]))
close(out)
