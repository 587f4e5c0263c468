# Reference values of the fixed-effects count models on an unbalanced panel: POISSON and NEGBIN
# with ;Pds=ni (each group's size on its rows) and neither ;Random nor ;Pts=, the fixed-effects
# form (tests/engine/count/panel_count_test.cpp). Writes the fixture epil_unbalanced.csv and
# panel_count_unbalanced_reference.txt next to this script.
#
#   Rscript tests/oracle/count/make_panel_count_unbalanced_oracle.R
#
# Data: MASS's epil (tests/oracle/duration/epil.csv, sorted by subject) without period 3 of the
# even subjects and without period 1 of the subjects divisible by 3: groups of 2, 3 and 4
# periods (subject 58 still has no seizure). The fixed-effects Poisson is glm with subject
# dummies (its slopes equal the conditional estimator's; the covariance is glm's, the
# dummies partialled out), ln L the conditional (multinomial) likelihood at those slopes, and
# the group effects ln(sum y / sum exp(x'b)). The fixed-effects negative binomial is its
# conditional likelihood written here, maximised by optim and Newton steps on numerical
# derivatives (numDeriv), with the BHHH covariance of the groups' scores.
suppressPackageStartupMessages({
  library(MASS)
  library(numDeriv)
})
here <- dirname(sub("--file=", "", grep("--file=", commandArgs(FALSE), value = TRUE)))
out <- file.path(here, "panel_count_unbalanced_reference.txt")
lines <- sprintf("# made by tests/oracle/count/make_panel_count_unbalanced_oracle.R with %s (MASS %s, numDeriv %s) on MASS epil (epil_unbalanced.csv)",
                 R.version.string, packageVersion("MASS"), packageVersion("numDeriv"))
put <- function(key, v) lines <<- c(lines, paste(key, paste(formatC(v, digits = 12, format = "g"), collapse = " ")))

ep <- read.csv(file.path(here, "..", "duration", "epil.csv"))
keep <- !(ep$subject %% 2 == 0 & ep$period == 3) & !(ep$subject %% 3 == 0 & ep$period == 1)
ep <- ep[keep, ]
ep$ni <- ave(ep$y, ep$subject, FUN = length)
write.csv(ep[, c("subject", "period", "y", "v4", "v4trt", "ni")],
          file.path(here, "epil_unbalanced.csv"), row.names = FALSE)

ge <- split(seq_len(nrow(ep)), factor(ep$subject, levels = unique(ep$subject)))
y <- ep$y
X3 <- cbind(1, ep$v4, ep$v4trt)
X2 <- X3[, 2:3]
crit <- function(f) function(p) { l <- f(p); -sum(l[!is.na(l)]) }
put("unb.groups", length(ge))
put("unb.sizes", as.vector(table(ep$ni)) / sort(unique(ep$ni)))  # groups of 2, 3 and 4

# ---- fixed effects, Poisson
fe <- glm(y ~ 0 + factor(subject) + v4 + v4trt, poisson, data = ep,
          control = glm.control(epsilon = 1e-15, maxit = 100))
ll_A <- function(b) sapply(ge, function(r) {
  lam <- exp(X2[r, , drop = FALSE] %*% b); if (sum(y[r]) == 0) return(NA)
  dmultinom(y[r], prob = lam / sum(lam), log = TRUE)
})
bA <- coef(fe)[c("v4", "v4trt")]
put("unb.fe_pois.b", bA)
put("unb.fe_pois.se", sqrt(diag(vcov(fe)[c("v4", "v4trt"), c("v4", "v4trt")])))
put("unb.fe_pois.logl", -crit(ll_A)(bA))
put("unb.fe_pois.alphafe",
    sapply(ge, function(r) { Y <- sum(y[r]); if (Y == 0) -1e20 else log(Y / sum(exp(X2[r, ] %*% bA))) }))

# ---- fixed effects, negative binomial: the conditional likelihood (with a constant)
ll_B <- function(b) sapply(ge, function(r) {
  lam <- as.vector(exp(X3[r, , drop = FALSE] %*% b)); L <- sum(lam); Y <- sum(y[r])
  lgamma(L) + lgamma(Y + 1) - lgamma(Y + L) + sum(lgamma(y[r] + lam) - lgamma(lam) - lgamma(y[r] + 1))
})
# (From the start 0.3 the search runs off to constants near 35, where the lgamma differences
# lose every digit; the maximum is near a constant of 2.)
o <- optim(c(2, 0, -0.1), crit(ll_B), method = "BFGS",
           control = list(reltol = 1e-15, maxit = 10000))
pB <- o$par
for (i in 1:6) pB <- pB - solve(hessian(crit(ll_B), pB), grad(crit(ll_B), pB))
J <- jacobian(ll_B, pB)
put("unb.fe_nb.b", pB)
put("unb.fe_nb.se", sqrt(diag(solve(t(J) %*% J))))
put("unb.fe_nb.logl", -crit(ll_B)(pB))
put("unb.fe_nb.gradient", grad(crit(ll_B), pB))

writeLines(lines, out)
