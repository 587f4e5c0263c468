# The wide (one row per individual) form of travelmode.csv for the one-line layout of the
# choice command and for VOCONVERT: mode holds the number (1-4: air, train, bus, car) of the
# chosen alternative, gc<alt> and wt<alt> the generalised cost and the waiting time of each
# alternative, income the individual's income. Converting it back must give the columns
# choice, gcost, wait and income of travelmode.csv row for row. Run from this folder:
# Rscript make_one_line_oracle.R (writes travelmode_wide.csv, with R's row names first, as
# travelmode.csv).
tm <- read.csv("travelmode.csv")
alts <- c("air", "train", "bus", "car")
n <- nrow(tm) / 4
col <- function(v, a) tm[[v]][seq(a, nrow(tm), by = 4)]
wide <- data.frame(mode = sapply(1:n, function(i) which(tm$choice[(i - 1) * 4 + 1:4] == 1)))
for (a in 1:4) wide[[paste0("gc", alts[a])]] <- col("gcost", a)
for (a in 1:4) wide[[paste0("wt", alts[a])]] <- col("wait", a)
wide$income <- col("income", 1)
stopifnot(all(sapply(1:n, function(i) sum(tm$choice[(i - 1) * 4 + 1:4])) == 1))
write.csv(wide, "travelmode_wide.csv")
