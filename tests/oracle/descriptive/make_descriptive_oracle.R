# Reference values for MEANS, FREQ and CROSSTAB (tests/engine/descriptive/descriptive_test.cpp) and the
# fixtures they read. Run from this folder: Rscript make_descriptive_oracle.R
data(infert)
data(mtcars)
out <- file("descriptive_reference.txt", "w")
put <- function(key, v) writeLines(paste(key, paste(sprintf("%.17g", v), collapse = " ")), out)

# Fixtures: infert with education (educ) as codes 0, 1, 2 (0-5yrs, 6-11yrs, 12+ yrs).
inf <- data.frame(educ = as.integer(infert$education) - 1, age = infert$age,
                  parity = infert$parity, induced = infert$induced, case = infert$case,
                  spont = infert$spontaneous)
write.csv(inf, "infert.csv", row.names = FALSE)

# MEANS;Rhs=mpg;Str=cyl and ;Group=gear: counts and means by cell, subtotals, total.
a <- aggregate(mpg ~ cyl, data = mtcars, FUN = length)
m <- aggregate(mpg ~ cyl, data = mtcars, FUN = mean)
put("means.cyl.n", a$mpg)
put("means.cyl.mean", m$mpg)
for (cy in sort(unique(mtcars$cyl))) {
  for (g in sort(unique(mtcars$gear))) {
    s <- mtcars$mpg[mtcars$cyl == cy & mtcars$gear == g]
    put(sprintf("means.cyl%d.gear%d", cy, g), c(length(s), if (length(s)) mean(s) else 0))
  }
}
put("means.total", c(nrow(mtcars), mean(mtcars$mpg)))

# FREQ;Rhs=carb: values, counts, proportions.
t <- table(mtcars$carb)
put("freq.carb.value", as.numeric(names(t)))
put("freq.carb.count", as.numeric(t))
put("freq.carb.prop", as.numeric(prop.table(t)))

# CROSSTAB;Lhs=education;Rhs=spontaneous on infert.
x <- table(inf$educ, inf$spont)
ct <- chisq.test(x, correct = FALSE)
E <- ct$expected
G2 <- 2 * sum(ifelse(x > 0, x * log(x / E), 0))
put("xtab.counts", as.numeric(t(x)))
put("xtab.chi2", c(ct$statistic, ct$parameter, ct$p.value))
put("xtab.g2", c(G2, pchisq(G2, ct$parameter, lower.tail = FALSE)))
put("xtab.expected", as.numeric(t(E)))

# Fisher's exact test on a 2 x 2 matrix of counts.
f <- fisher.test(matrix(c(3, 1, 1, 3), 2, 2, byrow = TRUE))
put("fisher.3113", c(f$p.value, dhyper(3, 4, 4, 4)))
f <- fisher.test(matrix(c(12, 5, 3, 9), 2, 2, byrow = TRUE))
put("fisher.12.5.3.9", c(f$p.value, dhyper(12, 17, 12, 15)))
close(out)
