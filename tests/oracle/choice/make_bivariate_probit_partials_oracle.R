# Reference values of the bivariate probit models' stored functions and treatment effects, at
# R's own estimates of the HealthInsurance fits kept in bivariate_probit_reference.txt (written
# by make_bivariate_probit_oracle.R, which this script reads).
# Run (in this folder): Rscript make_bivariate_probit_partials_oracle.R \
#   > bivariate_probit_partials_reference.txt
# Rows 1, 7, 500 and 1999 of the 2,000-row subset. The functions, with Phi2 pbivnorm's lower
# orthant and q = 2o - 1 for an outcome o:
# - the general model (y1 = health, y2 = insurance, both on one, age, female, married,
#   degree): the joint probabilities of (1,1) and (0,1), P(y1 = 1 | y2 = 0), P(y2 = 0 | y1 = 1)
#   and the margins P(y1 = 0), P(y2 = 1); the same with ;Hf1=female, P(1,1);
# - the recursive model (y1 = insurance on one, age, married, degree; y2 = health on one, age,
#   female, insurance): P(1,1) = Phi2(x1b1, x2b2 + gamma; rho), P(0,1) = Phi2(-x1b1, x2b2;
#   -rho), P(y2 = 1 | y1 = 0) and the margin Phi(x2b2 + gamma insurance);
# - the treatment model (the same estimates): the effect Phi(v + delta) - Phi(v) and its form
#   on the treated (Phi2(w, v + delta; rho) - Phi2(w, v; rho)) / Phi(w).
# The predictions (;Keep, ;Res, ;Prob) of the general model: the probability of the observed
# pair and the pair of the largest cell (cells in the order 00, 01, 10, 11); INCIDENTAL's
# selection-corrected regression x'b + rho sigma phi(z)/Phi(z) at rows 1, 2 and 3 of its data.
# The averages: ATE = the mean effect over all rows, ATET = the mean over the insured (the
# recursive model's effect, and the treatment model's form on the treated), each with its
# delta-method standard error sqrt(g' V g), g numDeriv's gradient of the average and V R's
# covariance of the estimates (the inverse outer products).
suppressMessages({ library(pbivnorm); library(numDeriv) })
out <- function(key, v) cat(key, formatC(as.vector(v), digits = 15, format = "g"), "\n")
cat("# made by tests/oracle/choice/make_bivariate_probit_partials_oracle.R with",
    R.version.string, "\n")
ref <- list()
for (line in readLines("bivariate_probit_reference.txt")) {
  if (startsWith(line, "#")) next
  f <- strsplit(trimws(line), "[[:space:]]+")[[1]]
  ref[[f[1]]] <- as.numeric(f[-1])
}
d0 <- data.frame(health = ref$hi.health, insurance = ref$hi.insurance, age = ref$hi.age,
                 female = ref$hi.female, married = ref$hi.married, degree = ref$hi.degree)
one <- rep(1, nrow(d0))
rows <- c(1, 7, 500, 1999)
P2 <- function(x, y, r) pbivnorm(x, y, rep(r, length(x)))

# General model.
Xa <- with(d0, cbind(one, age, female, married, degree))
b <- ref$hi.general.b
a1 <- drop(Xa %*% b[1:5]); a2 <- drop(Xa %*% b[6:10]); r <- b[11]
out("gen.joint11", P2(a1, a2, r)[rows])
out("gen.joint01", P2(-a1, a2, -r)[rows])
out("gen.y1is1_given_y2is0", (P2(a1, -a2, -r) / pnorm(-a2))[rows])
out("gen.y2is0_given_y1is1", (P2(a1, -a2, -r) / pnorm(a1))[rows])
out("gen.margin_y1is0", pnorm(-a1)[rows])
out("gen.margin_y2is1", pnorm(a2)[rows])
cells <- cbind(P2(-a1, -a2, r), P2(-a1, a2, -r), P2(a1, -a2, -r), P2(a1, a2, r))
observed <- cells[cbind(seq_along(a1), 1 + 2 * d0$health + d0$insurance)]
best <- max.col(cells, ties.method = "first") - 1
out("gen.observed_pair", observed[rows])
out("gen.predicted_y1", (best %/% 2)[rows])
out("gen.predicted_y2", (best %% 2)[rows])
b <- ref$hi.het.b
a1 <- drop(Xa %*% b[1:5]) / exp(b[11] * d0$female); a2 <- drop(Xa %*% b[6:10])
out("het.joint11", P2(a1, a2, b[12])[rows])

# Recursive model and the treatment model.
X1 <- with(d0, cbind(one, age, married, degree))
X2 <- with(d0, cbind(one, age, female))
b <- ref$hi.recursive.b
w <- drop(X1 %*% b[1:4]); v <- drop(X2 %*% b[5:7]); g <- b[8]; r <- b[9]
out("rec.joint11", P2(w, v + g, r)[rows])
out("rec.joint01", P2(-w, v, -r)[rows])
out("rec.y2is1_given_y1is0", (P2(-w, v, -r) / pnorm(-w))[rows])
out("rec.margin_y2is1", pnorm(v + g * d0$insurance)[rows])
out("trt.ate", (pnorm(v + g) - pnorm(v))[rows])
out("trt.atet", ((P2(w, v + g, r) - P2(w, v, r)) / pnorm(w))[rows])

bi <- ref$inc.b
z <- bi[3] + bi[4] * ref$inc.x1 + bi[5] * ref$inc.x2
out("inc.fitted", (bi[1] + bi[2] * ref$inc.x1 + bi[7] * bi[6] * dnorm(z) / pnorm(z))[1:3])

V <- matrix(ref$hi.recursive.varb, 9, 9)
effect <- function(b, treated_form) {
  w <- drop(X1 %*% b[1:4]); v <- drop(X2 %*% b[5:7]); g <- b[8]; r <- b[9]
  if (treated_form) (P2(w, v + g, r) - P2(w, v, r)) / pnorm(w) else pnorm(v + g) - pnorm(v)
}
average <- function(b, treated_form, on_treated) {
  e <- effect(b, treated_form)
  if (on_treated) mean(e[d0$insurance == 1]) else mean(e)
}
for (case in list(list("rec.ATE", FALSE, FALSE), list("rec.ATET", FALSE, TRUE),
                  list("trt.ATET", TRUE, TRUE))) {
  m <- average(b, case[[2]], case[[3]])
  gr <- grad(function(q) average(q, case[[2]], case[[3]]), b)
  out(case[[1]], c(m, sqrt(drop(t(gr) %*% V %*% gr))))
}
