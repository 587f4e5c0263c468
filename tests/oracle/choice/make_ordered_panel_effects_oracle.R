# Reference values of ;Marginal effects after ORDERED;Pds= (the random-effects ordered probit
# on wine, 9 judges x 8 bottles): the effects at the means of the model whose coefficients
# and thresholds are divided by sqrt(1 + Sigma^2), from the estimates and covariance that
# make_probit_panel_oracle.R stored (wre.b, wre.varb: b, Mu(01..03), Sigma).
# The effects are not taken from formulas: both regressors (warm, contact) are 0/1, so each
# effect is the difference of Prob[y = j] at 1 and at 0 with the other at its mean; the
# standard errors come from numDeriv's Jacobian with respect to (b, mu, Sigma).
# Run: Rscript make_ordered_panel_effects_oracle.R > ordered_panel_effects_reference.txt
suppressMessages(library(numDeriv))
out <- function(key, v) cat(key, formatC(v, digits = 15, format = "g"), "\n")
cat("# made by tests/oracle/choice/make_ordered_panel_effects_oracle.R with", R.version.string,
    "\n")
ref <- readLines("probit_panel_reference.txt")
get <- function(k) {
  line <- grep(paste0("^", k, " "), ref, value = TRUE)
  as.numeric(strsplit(trimws(sub(paste0("^", k, " "), "", line)), " +")[[1]])
}
p <- get("wre.b"); V <- matrix(get("wre.varb"), 7, 7, byrow = TRUE)
X <- cbind(get("wine.warm"), get("wine.contact"))
xbar <- colMeans(X)
# Prob[y = j] at the regressor values v for the parameters t = (b(3), mu(3), Sigma).
prob <- function(t, v, j) {
  s <- sqrt(1 + t[7]^2)
  cut <- c(-Inf, 0, t[4:6] / s, Inf)
  xb <- sum(t[1:3] / s * c(1, v))
  pnorm(cut[j + 2] - xb) - pnorm(cut[j + 1] - xb)
}
# The effects by outcome, then regressor (warm, contact), as the table lists them.
effects <- function(t) {
  e <- c()
  for (j in 0:4) for (k in 1:2) {
    hi <- xbar; hi[k] <- 1; lo <- xbar; lo[k] <- 0
    e <- c(e, prob(t, hi, j) - prob(t, lo, j))
  }
  e
}
G <- jacobian(effects, p)
out("wre.effects", effects(p))
out("wre.se", sqrt(diag(G %*% V %*% t(G))))
# PARTIALS;Effects:warm after the fit (the set-up of the scaled model): the average over the
# 72 rows of Prob[y = 1] at warm = 1 less at warm = 0, with its delta-method standard error.
ape <- function(t) mean(sapply(seq_len(nrow(X)), function(i) {
  hi <- X[i, ]; hi[1] <- 1; lo <- X[i, ]; lo[1] <- 0
  prob(t, hi, 1) - prob(t, lo, 1)
}))
Ga <- jacobian(ape, p)
out("wre.ape.warm", c(ape(p), sqrt(Ga %*% V %*% t(Ga))))
# ;Prob= after the fit: the probability of each row's observed outcome under the scaled model.
out("wre.prob", sapply(seq_len(nrow(X)), function(i) prob(p, X[i, ], get("wine.rating")[i])))
